// Running out of memory while services connect through a driver, open their
// environment, copy a model into another service's environment, close and
// disconnect, one allocation at a time.  The whole road either succeeds or
// stops at a step that fails with a report; the services are then deleted
// (disconnecting what is still connected), so that the sanitizer build's
// leak check sees everything given back.
#include "allocation_walk.h"

#include "ivrel_asamc.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_service.h"
#include "ivrel_thread.h"
#include "support/driver_test_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace alloc_failure_service_connect_test {

namespace {

using namespace ivtest::alloc_walk;
namespace fake = ivtest::drivers;

// A root without catalog with base elements 1 and 10 and the test driver
// "fake".
class ServiceConnectAllocation : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        root_ = AC_Create(nullptr);
        ASSERT_NE(root_, nullptr);
        ASSERT_TRUE(fake::add_base_elements(root_));
        ASSERT_TRUE(AC_SetDriver(root_, &fake::kFake));
        ERR_Reset();
    }
    void TearDown() override { AC_Delete(root_); }

    // A new service of the fake driver without kernel security; model
    // "root" gives its open a one-element model.
    Service *service(const char *name, const char *model)
    {
        Service *made = SRV_Create(name, root_);
        EXPECT_NE(made, nullptr);
        EXPECT_TRUE(SRV_SetInfo(made, "DRIVER", "fake"));
        EXPECT_TRUE(SRV_SetNoSecurityActive(made, TRUE));
        EXPECT_TRUE(SRV_SetInfo(made, "RUN_SINGLETHREADED", "yes"));
        if (model) {
            EXPECT_TRUE(SRV_SetInfo(made, "MODEL", model));
        }
        return made;
    }

    AsamC *root_ = nullptr;
};

TEST_F(ServiceConnectAllocation, ConnectOpenCopyCloseAndDisconnect)
{
    walk([&](int64_t n) {
        fake::calls() = {};
        Service *source = service("Source", nullptr);
        Service *target = service("Target", "root");
        const bool done = with_failure_at(n, [&] {
            return SRV_Connect(source) && SRV_OpenEnvironment(source, nullptr, "r") && SRV_Connect(target) &&
                   SRV_OpenEnvironment(target, nullptr, "r") &&
                   SRV_CopyEnvironment(target, nullptr, source, nullptr, 8) && SRV_CloseEnvironment(source) &&
                   SRV_Disconnect(source) && SRV_Disconnect(target);
        });
        EXPECT_FALSE(isMultithreaded());
        if (!done) {
            expect_reported();
        } else {
            using Puts = std::vector<std::pair<std::string, int32_t>>;
            EXPECT_EQ(fake::calls().puts, (Puts{{"Plant", 8}, {"Test", 8}}));
            EXPECT_EQ(fake::calls().disconnects, 2);
        }
        SRV_Delete(source);
        SRV_Delete(target);
    });
}

}  // namespace

}  // namespace alloc_failure_service_connect_test
