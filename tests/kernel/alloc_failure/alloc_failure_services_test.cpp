// Running out of memory in the service and environment routines: each call
// runs with its first, second, third, ... allocation failing, until it runs
// with none failing.  Every step either gives the full, right result or its
// failure value with a report of the shortage, and leaves the service as it
// was; everything a step got is given back (the sanitizer build checks for
// leaks).
#include "failing_allocator.h"
#include "stream_capture.h"

#include "ivrel_asamc.h"
#include "ivrel_env.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_service.h"
#include "ivrel_string_list.h"
#include "ivrel_thread.h"
#include "ivrel_variable.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

namespace alloc_failure_services_test {

namespace {

// One call of a step with its nth allocation failing, after a reset of the
// caller's last report.
template <typename Call>
decltype(auto) at(int64_t n, Call &&call)
{
    ERR_Reset();
    return ivtest::failing::with_failure_at(n, std::forward<Call>(call));
}

// The step's call failed: an allocation failed, and the last report is one a
// shortage gives (a collection that cannot grow reports AO_ARRAY_ERROR).
void expect_shortage_reported(std::initializer_list<uint32_t> codes = {AO_NO_MEMORY, AO_ARRAY_ERROR, AO_EVENT})
{
    EXPECT_TRUE(ivtest::failing::hit()) << "failed although no allocation failed";
    EXPECT_TRUE(ERR_isOccured());
    const uint32_t last = ERR_GetLast();
    EXPECT_NE(std::find(codes.begin(), codes.end(), last), codes.end())
        << "reported " << std::hex << last << " " << ivtest::last_parameter();
}

std::optional<std::string> info(Service *service, const char *key) { return ivtest::take(SRV_GetInfo(service, key)); }

// Runs round(n) for n = 1, 2, ... until a round has no allocation failing.
template <typename Round>
void walk(Round round)
{
    ThreadStart();  // a step's first report must not be the one that registers
    SysGetUserName();
    for (int64_t n = 1; n < 20000; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
        const int64_t failedBefore = ivtest::failing::failures();
        ivtest::expect_quiet([&] { round(n); });
        if (testing::Test::HasFailure() || ivtest::failing::failures() == failedBefore)
            return;
    }
    ADD_FAILURE() << "the calls allocate without end";
}

// A root without catalog whose system variables the service's keys use.
class ServiceAllocation : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        root_ = AC_Create(nullptr);
        ASSERT_NE(root_, nullptr);
        ASSERT_TRUE(AC_SetSysVarValue(root_, "ROOT", "/data"));
        ASSERT_TRUE(AC_SetSysVarValue(root_, "THREE", "3"));
        ASSERT_TRUE(AC_SetSysVarValue(root_, "HIDDEN", "EXTRA"));
        service_ = SRV_Create("Main", root_);
        ASSERT_NE(service_, nullptr);
        const char *keys[][2] = {{"DRIVER", "sqlite"},
                                 {"DIRECTORY", "$(ROOT)/drivers"},
                                 {"DRIVER_FACTOR", "$(THREE)"},
                                 {"FILTER_VARIABLES", "HIDDEN"}};
        for (const auto &key : keys)
            ASSERT_TRUE(SRV_SetInfo(service_, key[0], key[1]));
    }

    void TearDown() override
    {
        SRV_Delete(service_);
        AC_Delete(root_);
    }

    AsamC *root_ = nullptr;
    Service *service_ = nullptr;
};

TEST_F(ServiceAllocation, KeysAndCopies)
{
    walk([&](int64_t n) {
        Service *created = at(n, [&] { return SRV_Create("Second", root_); });
        if (created)
            EXPECT_STREQ(SRV_GetName(created, TRUE), "Second");
        else
            expect_shortage_reported();
        SRV_Delete(created);

        // A key that cannot be stored is not made either.
        if (at(n, [&] { return SRV_SetInfo(service_, "USER", "alice"); })) {
            EXPECT_EQ(info(service_, "USER"), "alice");
        } else {
            expect_shortage_reported();
            EXPECT_EQ(info(service_, "USER"), std::nullopt);
        }
        const int32_t number = 7;
        const ValueStruct value{DT_LONG, 1, const_cast<int32_t *>(&number)};
        if (!at(n, [&] { return SRV_SetInfoStruct(service_, "NUMBER", &value); }))
            expect_shortage_reported();

        if (char *directory = at(n, [&] { return SRV_GetInfo(service_, "DIRECTORY"); })) {
            EXPECT_STREQ(directory, "/data/drivers");
            std::free(directory);
        } else {
            expect_shortage_reported();
        }
        if (ValueStruct *waiting =
                at(n, [&] { return SRV_GetInfoStruct(service_, "IVREL_NUMBER_OF_OBJECTS_TO_DELETE"); })) {
            EXPECT_STREQ(static_cast<const char *>(waiting->values), "0");
            std::free(waiting);
        } else {
            expect_shortage_reported();
        }

        // A copy has the name and every key, or is none.
        if (Service *copy = at(n, [&] { return SRV_Copy(service_); })) {
            EXPECT_STREQ(SRV_GetName(copy, TRUE), "Main");
            EXPECT_EQ(info(copy, "DRIVER"), "sqlite");
            EXPECT_EQ(info(copy, "DIRECTORY"), "/data/drivers");
            EXPECT_EQ(info(copy, "FILTER_VARIABLES"), "HIDDEN");
            SRV_Delete(copy);
        } else {
            expect_shortage_reported();
        }

        // What cannot be judged is hidden; a listed key never shows.
        if (!at(n, [&] { return SRV_FilterInfo(service_, "USER"); }))
            expect_shortage_reported();
        EXPECT_FALSE(at(n, [&] { return SRV_FilterInfo(service_, "extra"); }));

        // A factor that could not be read is not kept.
        ASSERT_TRUE(SRV_SetInfo(service_, "OTHER", "x"));  // the cached keys are read again
        const int32_t factor = at(n, [&] { return SRV_GetDrvFactor(service_); });
        if (factor != 3) {
            EXPECT_EQ(factor, 1);
            expect_shortage_reported();
        }
        EXPECT_EQ(SRV_GetDrvFactor(service_), 3);

        // The catalog's security switch is a flag: nothing to allocate, and
        // the library's switch never counts as the catalog's.
        ASSERT_TRUE(SRV_SetNoSecurityActive(service_, TRUE));
        EXPECT_FALSE(at(n, [&] { return SRV_GetCatalogNoSecurityActive(service_); }));
        ASSERT_TRUE(SRV_SetNoSecurityActive(service_, FALSE));

        SRV_RemoveInfo(service_, "USER");
        SRV_RemoveInfo(service_, "NUMBER");
    });
}

TEST_F(ServiceAllocation, Environments)
{
    walk([&](int64_t n) {
        Service *service = SRV_Create("WithEnvironment", root_);
        ASSERT_NE(service, nullptr);
        Environment *environment = at(n, [&] { return ENV_Create("env", service); });
        if (!environment) {
            expect_shortage_reported();
            SRV_Delete(service);
            return;
        }
        EXPECT_TRUE(SRV_AddEnvironment(service, environment, TRUE));
        ENV_Delete(environment);  // the service holds it
        if (StringList *list = at(n, [&] { return SRV_ListEnvironments(service, "e*"); })) {
            EXPECT_STREQ(list->stream[0], "env");
            StringListDelete(list);
        } else {
            expect_shortage_reported();
        }
        if (char *name = at(n, [&] { return ENV_GetName(environment, FALSE); })) {
            EXPECT_STREQ(name, "env");
            std::free(name);
        } else {
            expect_shortage_reported();
        }
        SRV_Delete(service);  // with its environment
    });
}

}  // namespace

}  // namespace alloc_failure_services_test
