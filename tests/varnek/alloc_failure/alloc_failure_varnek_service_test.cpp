// Running out of memory in AoService, one allocation at a time: each call
// runs with its first, second, ... allocation failing until it runs with
// none failing.  A call gives its whole result, or its failure value with a
// report (a root short of its catalog after the root object's report);
// options recorded before a shortage stay recorded, and a value never enters
// the process environment.  Everything a step got is given
// back (the sanitizer build checks leaks).
#include "kernel/alloc_failure/allocation_walk.h"

#include "internal/session.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_string_list.h"
#include "ivrel_variable.h"
#include "platform/env.h"
#include "support/test_support.h"
#include "varnek_service.h"

#include <gtest/gtest.h>

#include <string>

namespace alloc_failure_varnek_service_test {

namespace {

using namespace ivtest::alloc_walk;

class VarnekServiceAllocationFailure : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        plat::env_set("IVREL_REGISTRY_USER", (dir_ / "user-registry").c_str());
        plat::env_set("IVREL_REGISTRY_MACHINE", (dir_ / "machine-registry").c_str());
        ivtest::write_file(catalog_, "[IVREL]\nA = 1\n[SERVICE Store]\nDRIVER = drv\n[SERVICE Other]\nDRIVER = drv\n");
    }
    void TearDown() override { SysDestroyEnv(); }

    ivtest::TempDir dir_{"varnek-service-alloc"};
    std::string catalog_ = (dir_ / "catalog.ini").string();
    ivtest::SavedEnv saved_{"IVREL_REGISTRY_USER", "IVREL_REGISTRY_MACHINE"};
};

TEST_F(VarnekServiceAllocationFailure, Service)
{
    const std::string options = "VARNEK_ALLOC_OPTION='a, b', INIFILE=" + catalog_;
    walk([&](int64_t n) {
        AoService *service = with_failure_at(n, [&] { return AoService_Create(options.c_str()); });
        EXPECT_FALSE(ivtest::env_value("VARNEK_ALLOC_OPTION").has_value());
        if (!service) {
            expect_reported();
            SysDestroyEnv();
            return;
        }
        // A root may come out of a shortage without its catalog (the root
        // object reports it): it then has no service to list.
        const bool shortCatalog = ivtest::failing::hit();
        StringList *names = with_failure_at(n, [&] { return AoService_ListServices(service, "St*"); });
        if (names) {
            ASSERT_EQ(names->count, 1);
            EXPECT_STREQ(names->stream[0], "Store");
        } else if (!shortCatalog || ivtest::failing::hit()) {
            expect_reported();
        }
        StringListDelete(names);

        AoService *copy = with_failure_at(n, [&] { return AoService_Copy(service); });
        if (copy)
            EXPECT_EQ(copy->root, service->root);
        else
            expect_reported();

        // An unknown service: no factory, the pairs stored or the shortage
        // reported.
        EXPECT_EQ(with_failure_at(n, [&] { return AoService_NewFactory(service, "Nowhere", "VA=1 VB=2"); }), nullptr);
        EXPECT_TRUE(ERR_isOccured());
        ivtest::trace_text([&] {
            ivtest::DebugLevel level(5);
            with_failure_at(n, [&] { return AoService_NewFactory(service, "Nowhere", "VA=1"); });
            StringListDelete(with_failure_at(n, [&] { return AoService_ListServices(service, nullptr); }));
        });
        if (copy)
            AoService_Delete(copy);
        EXPECT_TRUE(AoService_Delete(service));
        SysDestroyEnv();
    });
}

}  // namespace

}  // namespace alloc_failure_varnek_service_test
