// Running out of memory in the root object's routines and the keycode
// table's start, one allocation at a time (as alloc_failure_test.cpp does for
// the foundation): each call runs with its first, second, ... allocation
// failing until it runs with none failing.  After every step the kernel's
// locks are free, and the call gave its whole result, or its failure value
// with a report.  A root may also come out of a shortage with less than its
// catalog holds (the catalog reader goes on past an entry it cannot make),
// but then with the shortage reported.  Everything a step got is given back,
// so that the sanitizer build's leak check sees no leak.
#include "allocation_walk.h"

#include "model/services/asamc.h"
#include "model/security/keycode_table.h"
#include "objects/lock_guard.h"
#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_keycode.h"
#include "ivrel_lock.h"
#include "ivrel_service.h"
#include "ivrel_string_list.h"
#include "ivrel_thread.h"
#include "platform/env.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace alloc_failure_root_test {

namespace {

using namespace ivtest::alloc_walk;

class RootAllocationFailure : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        ASSERT_EQ(AC_GetLoadedDrivers(2), nullptr) << "a root of another test is alive";
        plat::env_set("IVREL_ROOT", nullptr);
        plat::env_set("IVREL_REGISTRY_USER", (dir_ / "user-registry").c_str());
        plat::env_set("IVREL_REGISTRY_MACHINE", (dir_ / "machine-registry").c_str());
        ivtest::write_file(catalog_, "[IVREL]\nA = 1\nMAX_NUMBER_LC = 6\n[SERVICE Store]\nDRIVER = drv\n");
    }

    AsamC *root() const { return AC_Create(catalog_.c_str()); }

    // Whether a root holds all the catalog gave it.
    static bool whole(AsamC *root)
    {
        StringList *services = COL_GetCount(root->services) == 1 ? AC_ListServices(root, "Store") : nullptr;
        const bool found = services != nullptr;
        StringListDelete(services);
        return found && root->maxLoadedColumns == 6 && root->catalogFile && COL_GetCount(root->systemVariables) == 3;
    }

    ivtest::TempDir dir_{"alloc-failure-root"};
    const std::string catalog_ = (dir_ / "catalog.ini").string();
    ivtest::SavedEnv env_{"IVREL_ROOT", "IVREL_REGISTRY_USER", "IVREL_REGISTRY_MACHINE"};
};

TEST_F(RootAllocationFailure, Create)
{
    walk([&](int64_t n) {
        AsamC *made = with_failure_at(n, [&] { return root(); });
        const bool reported = ERR_isOccured();
        if (!made) {
            expect_reported();
        } else if (!whole(made)) {
            EXPECT_TRUE(reported) << "a root without all its catalog, and no report";
        }
        AC_Delete(made);
        EXPECT_EQ(AC_GetLoadedDrivers(2), nullptr);
    });
}

TEST_F(RootAllocationFailure, Copy)
{
    AsamC *source = root();
    ASSERT_TRUE(whole(source));
    walk([&](int64_t n) {
        AsamC *copy = with_failure_at(n, [&] { return AC_Copy(source); });
        if (!copy) {
            expect_reported();
            return;
        }
        EXPECT_TRUE(whole(copy));
        Service *service = AC_GetService(copy, "Store", TRUE);
        AsamC *owner = SRV_GetAsamC(service);
        EXPECT_EQ(owner, copy);
        AC_Delete(owner);
        SRV_Delete(service);
        AC_Delete(copy);
    });
    AC_Delete(source);
}

TEST_F(RootAllocationFailure, ServicesAndVersion)
{
    AsamC *made = root();
    ASSERT_TRUE(whole(made));
    walk([&](int64_t n) {
        for (ivbool share : {TRUE, FALSE}) {
            Service *service = with_failure_at(n, [&] { return AC_GetService(made, "store", share); });
            if (!service) {
                expect_reported();
                continue;
            }
            EXPECT_EQ(ivtest::take(SRV_GetName(service, FALSE)), "Store");
            SRV_Delete(service);
        }
        StringList *names = with_failure_at(n, [&] { return AC_ListServices(made, "S*"); });
        if (!names) {
            expect_reported();
        } else {
            ASSERT_EQ(names->count, 1);
            EXPECT_STREQ(names->stream[0], "Store");
            StringListDelete(names);
        }
        if (with_failure_at(n, [&] { return AC_SetBaseModelVersion(made, "31"); })) {
            char *version = with_failure_at(n, [&] { return AC_GetBaseModelVersion(made); });
            if (version)
                EXPECT_STREQ(version, "31");
            else
                expect_reported();
            std::free(version);
        } else {
            expect_reported();
        }
        AC_SetBaseModelVersion(made, nullptr);
        char *catalog = with_failure_at(n, [&] { return AC_GetCatalogFile(made); });
        if (catalog)
            EXPECT_EQ(catalog, catalog_);
        else
            expect_reported();
        std::free(catalog);
        char *resolved = with_failure_at(n, [&] { return AC_ResolvePath(made, "stores\\x.sqlite"); });
        if (resolved)
            EXPECT_EQ(resolved, (dir_ / "stores" / "x.sqlite").string());
        else
            expect_reported();
        std::free(resolved);
    });
    AC_Delete(made);
}

// A root whose catalog cannot be read keeps why, for the report of a
// service it lacks; without memory for that it reports the lack alone.
TEST_F(RootAllocationFailure, CreateWithoutCatalogAndMissService)
{
    const std::string missing = (dir_ / "missing.ini").string();
    walk([&](int64_t n) {
        AsamC *made = with_failure_at(n, [&] { return AC_Create(missing.c_str()); });
        if (!made) {
            expect_reported();
            return;
        }
        Service *service = with_failure_at(n, [&] { return AC_GetService(made, "Store", TRUE); });
        EXPECT_EQ(service, nullptr);
        EXPECT_EQ(ERR_GetLast(), AO_NOT_FOUND);
        AC_Delete(made);
    });
}

TEST_F(RootAllocationFailure, KeycodeTableAndDriverList)
{
    walk([&](int64_t n) {
        if (with_failure_at(n, [] { return KeycodeBegin(); })) {
            ivrel::LockGuard guard(KeycodeLock);
            EXPECT_NE(ivrel::keycode_rows(), nullptr);
        } else {
            expect_reported();
        }
        KeycodeDelete();
        Collection *list = with_failure_at(n, [] { return AC_GetLoadedDrivers(1); });
        if (!list) {
            expect_reported();
            EXPECT_EQ(AC_GetLoadedDrivers(2), nullptr);
        } else {
            EXPECT_EQ(ivtest::take(COL_GetName(list, FALSE)), "Loaded Drivers");
            AC_GetLoadedDrivers(-1);
        }
    });
}

}  // namespace

}  // namespace alloc_failure_root_test
