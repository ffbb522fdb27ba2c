// Running out of memory while paths of instances are built and resolved:
// each call gives the whole path or the right instance, or fails with a
// report; the elements it visits keep their selection state; everything a
// step got is given back (the sanitizer build's leak check sees no leak).
#include "allocation_walk.h"
#include "store_double_walk.h"

#include "model/application/appl_elem.h"
#include "instances/asam_path.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asam_path.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_env_instances.h"
#include "ivrel_error.h"
#include "ivrel_error_codes.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_selection_state.h"
#include "ivrel_service.h"
#include "kernel/instances/store_double.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace alloc_failure_asam_path_test {

namespace {

using namespace ivtest::alloc_walk;
using ivtest::StoreDouble;

// The environment instance "env" of the root element "Env" (base id 1),
// the instance "father" (id 40) of "Parent", and the store double's rows of
// "Test", whose Owner is the reference to their father in "Parent".
class AsamPathAllocationFailure : public ivtest::StoreDoubleWalk {
protected:
    void SetUp() override
    {
        StoreDoubleWalk::SetUp();
        root_ = AC_Create(nullptr);  // keeps the list of loaded drivers
        driver_ = DRV_Create(StoreDouble::table());
        environment_ = ENV_Create("store", nullptr);
        base_ = BE_Create("AoEnvironment");
        BE_SetId(base_, 1);
        top_ = element("Env");
        AE_SetBaseElem(top_, base_);
        parents_ = element("Parent");
        tests_ = element("Test");
        reference_ = AR_Create("parent_rel", "Parent");
        AR_SetTargetApplElem(reference_, parents_);
        AR_SetRelationship(reference_, 0);  // FATHER
        ApplAttr *owner = AE_GetApplAttrByPos(tests_, 3);
        AA_SetReference(owner, reference_);
        releaseRef(owner);
        for (ApplElem *e : {top_, parents_, tests_})
            ENV_AddApplElem(environment_, e);
        ENV_SetDriver(environment_, driver_);
        envInstance_ = pooled(top_, 1, "env/[x]");
        father_ = pooled(parents_, 40, "father;1");
        StoreDouble::rows = {{1, "a[1]/b;c\\", 40, false}, {2, "x", 40, false}};
    }
    void TearDown() override
    {
        releaseRef(father_);
        releaseRef(envInstance_);
        releaseRef(environment_);
        for (ApplElem *e : {top_, parents_, tests_}) {
            AE_SetDriver(e, nullptr);
            releaseRef(e);
        }
        releaseRef(reference_);
        releaseRef(base_);
        releaseRef(driver_);
        releaseRef(root_);
        StoreDoubleWalk::TearDown();
    }

    // A pooled instance of an element that is not loaded through the
    // driver, with a reference.
    static InstElem *pooled(ApplElem *e, int64_t id, const char *name)
    {
        InstElem *instance = AE_CreateInstElem(e);
        IE_SetId(instance, T_LONGLONG{static_cast<uint32_t>(id), 0});
        IE_SetName(instance, name);
        AE_AddInstElem(e, instance, TRUE);
        e->flags |= ivrel::kAeLoaded | ivrel::kAeAllLoaded;
        return instance;
    }

    // The element's selection state is as it was (nothing set).
    void expect_state_kept(ApplElem *e)
    {
        EXPECT_EQ(AE_GetSelectAttrName(e, TRUE), nullptr);
        InstElem *reference = AE_GetSelectRef(e);
        EXPECT_EQ(reference, nullptr);
        releaseRef(reference);
        void *selection = AE_GetSelection(e);
        EXPECT_EQ(selection, nullptr);
        releaseRef(selection);
    }

    AsamC *root_ = nullptr;
    Driver *driver_ = nullptr;
    Environment *environment_ = nullptr;
    BaseElem *base_ = nullptr;
    ApplElem *top_ = nullptr;
    ApplElem *parents_ = nullptr;
    ApplElem *tests_ = nullptr;
    ApplRef *reference_ = nullptr;
    InstElem *envInstance_ = nullptr;
    InstElem *father_ = nullptr;
};

TEST_F(AsamPathAllocationFailure, PathsAreWholeOrReported)
{
    const std::string expected = "/[Env]env\\/\\[x\\]/[Parent]father\\;1/[Test]a\\[1\\]\\/b\\;c\\\\";
    walk([&](int64_t n) {
        AE_ReLoadInstances(tests_, FALSE);
        InstElem *test = AE_GetInstElemById(tests_, T_LONGLONG{1, 0});
        ASSERT_NE(test, nullptr);
        char *path = with_failure_at(n, [&] { return IE_GetAsamPath(test); });
        if (path) {
            // An ancestor that could not be reached leaves the path shorter,
            // never another.
            const std::string got = path;
            EXPECT_EQ(got, expected.substr(expected.size() - got.size()));
        } else {
            expect_reported();
        }
        std::free(path);
        char *escaped = with_failure_at(n, [&] { return ivrel::insertEscape("a;b"); });
        if (escaped)
            EXPECT_STREQ(escaped, "a\\;b");
        else
            expect_reported();
        std::free(escaped);
        // A segment without end: its warnings are made without room too,
        // and the parts read stay those of the text.
        std::string malformed = "/[E\\]n";
        char *element = nullptr, *instance = nullptr, *version = nullptr;
        char *rest =
            with_failure_at(n, [&] { return AsamGetInstDesc(malformed.data(), &element, &instance, &version); });
        EXPECT_EQ(rest, nullptr);
        EXPECT_STREQ(element, "E]n");
        EXPECT_EQ(instance, nullptr);
        EXPECT_EQ(version, nullptr);
        EXPECT_EQ(ERR_GetLast(), AO_SYNTAX_ERROR_IN_ASAMPATH);
        releaseRef(test);
    });
}

TEST_F(AsamPathAllocationFailure, LookupsFindTheInstanceOrReport)
{
    const char *absolute = "/[Env]env\\/\\[x\\]/[Parent]father\\;1/[Test]a\\[1\\]\\/b\\;c\\\\";
    const char *relative = "/[Test]a\\[1\\]\\/b\\;c\\\\";
    for (uint32_t word : {1u, 5u}) {
        SCOPED_TRACE(word);
        ENV_SetDriverSelection(environment_, word);
        for (ApplElem *e : {top_, parents_, tests_})
            AE_SetDriverSelection(e, word);
        walk([&](int64_t n) {
            AE_ReLoadInstances(tests_, FALSE);
            InstElem *test = AE_GetInstElemById(tests_, T_LONGLONG{1, 0});
            ASSERT_NE(test, nullptr);
            const auto check = [&](const char *what, InstElem *found) {
                SCOPED_TRACE(what);
                if (found)
                    EXPECT_EQ(found, test);
                else
                    expect_reported();
                releaseRef(found);
                expect_state_kept(tests_);
            };
            check("absolute", with_failure_at(n, [&] { return ENV_GetInstElemByAsamPath(environment_, absolute); }));
            check("relative", with_failure_at(n, [&] { return IE_GetInstElemByAsamPath(father_, relative); }));
            InstElem *top = with_failure_at(n, [&] { return ENV_GetInstElem(environment_); });
            if (top)
                EXPECT_EQ(top, envInstance_);
            else
                expect_reported();
            releaseRef(top);
            releaseRef(test);
        });
    }
}

}  // namespace

}  // namespace alloc_failure_asam_path_test
