// Running out of memory while an environment's model is linked, checked,
// completed with inverse references and given its virtual elements: each
// call either does its work or fails with a report, a failed link can be run
// again to finish the model, and everything a step got is given back (the
// sanitizer build's leak check sees no leak).
#include "allocation_walk.h"

#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_elem_tree.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_datatypes.h"
#include "ivrel_env.h"
#include "ivrel_env_link.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_service.h"
#include "ivrel_trace.h"
#include "platform/env.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace alloc_failure_link_test {

namespace {

using namespace ivtest::alloc_walk;

template <typename T>
T *peek(T *object)
{
    releaseRef(object);
    return object;
}

// A service on the shipped base model, made once for the walk.
class LinkAllocationFailure : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        const std::string catalog = ivtest::shipped_model_catalog(dir_);
        root_ = AC_Create(catalog.c_str());
        ASSERT_NE(root_, nullptr);
        service_ = SRV_Create("svc", root_);
        ASSERT_NE(service_, nullptr);
    }
    void TearDown() override
    {
        releaseRef(service_);
        releaseRef(root_);
    }

    ivtest::TempDir dir_{"ivrel-link-alloc"};
    ivtest::SavedEnv saved_{"IVREL_REGISTRY_USER", "IVREL_REGISTRY_MACHINE"};
    AsamC *root_ = nullptr;
    Service *service_ = nullptr;
};

// A test, a sub-test, a measurement with a quantity and a local column, as
// a driver builds them; gone at the end of its scope.
struct Model {
    AsamC *root;
    Environment *env;
    std::vector<ApplRef *> refs;
    ApplElem *campaign, *run, *channel, *column;

    Model(AsamC *asamRoot, Service *service) : root(asamRoot), env(ENV_Create("Provisional", service))
    {
        element("Plant", "AoEnvironment");
        element("Project", "AoTest");
        campaign = element("Campaign", "AoSubTest");
        run = element("Run", "AoMeasurement");
        channel = element("Channel", "AoMeasurementQuantity");
        column = element("Column", "AoLocalColumn");
        BaseElem *base = AC_GetBaseElemByName(root, "AoLocalColumn");
        BaseAttr *sequence = BE_GetBaseAttrByName(base, "sequence_representation", 1);
        ApplAttr *rep = AA_Create("SeqRep", sequence);
        AE_AddAttribute(column, rep, TRUE);
        releaseRef(rep);
        releaseRef(sequence);
        releaseRef(base);
        reference(campaign, "project", "Project");
        reference(run, "campaign", "Campaign");
        reference(channel, "run", "aomeasurement");
        reference(column, "measurement_quantity", "Channel");
        reference(column, "lost", "Nowhere");
    }
    ~Model() { releaseRef(env); }

    ApplElem *element(const char *name, const char *baseName)
    {
        BaseElem *base = AC_GetBaseElemByName(root, baseName);
        ApplElem *e = AE_Create(name, base);
        BaseAttr *id = BE_GetBaseAttrByName(base, "id", 1);
        ApplAttr *attr = AA_Create("Id", id);
        AE_AddAttribute(e, attr, TRUE);
        releaseRef(attr);
        releaseRef(id);
        releaseRef(base);
        ENV_AddApplElem(env, e);
        releaseRef(e);
        return e;
    }
    void reference(ApplElem *e, const char *name, const char *target)
    {
        ApplRef *r = AR_Create(name, target);
        ApplAttr *attr = AA_Create(name, nullptr);
        AA_SetDataType(attr, DT_LONG);
        AA_SetReference(attr, r);
        AE_AddAttribute(e, attr, TRUE);
        releaseRef(attr);
        refs.push_back(r);
        releaseRef(r);
    }
    // Every reference but the lost one has its target; the tree stands.
    void expect_linked() const
    {
        for (size_t i = 0; i + 1 < refs.size(); ++i)
            EXPECT_NE(peek(AR_GetAvailableTargetApplElem(refs[i])), nullptr) << i;
        EXPECT_EQ(peek(AE_GetFather(channel)), run);
        EXPECT_EQ(peek(AE_GetFather(run)), campaign);
        EXPECT_EQ(ENV_GetEnumDefCount(env), 1);
    }
};

TEST_F(LinkAllocationFailure, LinkOrReportThenLinkAgain)
{
    walk([&](int64_t n) {
        Model m(root_, service_);
        const ivbool r = with_failure_at(n, [&] { return ENV_LinkApplElems(m.env); });
        if (!r) {
            expect_reported();
            ERR_Reset();
            EXPECT_TRUE(ENV_LinkApplElems(m.env));
        }
        m.expect_linked();
    });
}

TEST_F(LinkAllocationFailure, CheckInverseAndVirtualElements)
{
    ivtest::TraceCapture trace;
    walk([&](int64_t n) {
        Model m(root_, service_);
        ENV_LinkApplElems(m.env);
        {
            ivtest::DebugLevel level(10);
            EXPECT_FALSE(with_failure_at(n, [&] { return ENV_CheckRelations(m.env); }));
        }

        if (!with_failure_at(n, [&] { return ENV_CreateInverseReference(m.env); })) {
            expect_reported();
            ERR_Reset();
            EXPECT_TRUE(ENV_CreateInverseReference(m.env));
        }
        ApplRef *inverse = AR_GetInvReference(m.refs[1]);
        EXPECT_NE(inverse, nullptr);
        releaseRef(inverse);

        for (int32_t id : {38, 39}) {
            if (!with_failure_at(n, [&] { return ENV_CreateVirtualApplElem(m.env, id); }))
                expect_reported();
        }
    });
}

}  // namespace

}  // namespace alloc_failure_link_test
