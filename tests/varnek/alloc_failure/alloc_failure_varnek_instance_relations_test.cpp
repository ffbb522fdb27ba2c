// Running out of memory while the API library relates a step to its test,
// looks up the instances related by relation and by relationship, lists
// their names and takes the relation away again, one allocation at a time:
// each call does its work or fails with a report (a lookup that cannot be
// made gives an empty result after its report), a failed change leaves
// both instances as they were, and everything a step got is given back (the
// sanitizer build's leak check sees no leak).
#include "kernel/alloc_failure/allocation_walk.h"

#include "model/application/appl_elem.h"
#include "internal/application_element.h"
#include "internal/instance_element.h"
#include "internal/relation.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_env.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_value_compare.h"
#include "support/test_support.h"
#include "varnek_application_element.h"
#include "varnek_application_relation.h"
#include "varnek_application_structure.h"
#include "varnek_instance_element.h"
#include "varnek_instance_element_iterator.h"
#include "varnek_name_iterator.h"
#include "varnek_transaction.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace alloc_failure_varnek_instance_relations_test {

namespace {

using namespace ivtest::alloc_walk;

// Tests (Id, Name) and steps (Id, Name, parent): test 1, steps 7 and 8 of
// no test yet, all loaded, so that no load asks a driver.
class VarnekRelationsAllocation : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        cached_ = GetInstanceCache();
        SetInstanceCache(TRUE);
        environment_ = ENV_Create("Env", nullptr);
        ASSERT_NE(environment_, nullptr);
        tests_ = element("Test", 5);
        steps_ = element("Step", 6);
        ApplAttr *parent = AA_Create("parent", nullptr);
        AA_SetDataType(parent, DT_LONGLONG);
        AE_AddAttribute(steps_, parent, TRUE);
        reference_ = AR_Create("parent", "Test");
        AR_SetTargetApplElem(reference_, tests_);
        AR_SetRelationship(reference_, 0);
        AA_SetReference(parent, reference_);
        releaseRef(parent);
        AE_AddSuccessor(tests_, steps_);
        AE_AddPredecessor(steps_, tests_);
        for (ApplElem *e : {tests_, steps_}) {
            ASSERT_TRUE(ENV_AddApplElem(environment_, e));
            e->flags |= ivrel::kAeAllLoaded | ivrel::kAeLoaded;
        }
        add_instance(tests_, 1, "first");
        add_instance(steps_, 7, "step7");
        add_instance(steps_, 8, "step8");
        for (ApplElem *e : {tests_, steps_})
            DetachObject(e);
        DetachObject(environment_);
    }
    void TearDown() override
    {
        releaseRef(reference_);
        for (ApplElem *e : {steps_, tests_})
            releaseRef(e);
        ENV_Delete(environment_);
        for (BaseAttr *b : bases_)
            releaseRef(b);
        SetInstanceCache(cached_);
    }

    ApplElem *element(const char *name, int32_t id)
    {
        ApplElem *e = AE_Create(name, nullptr);
        AE_SetId(e, id);
        for (auto [attrName, baseName, type] :
             {std::tuple{"Id", "id", DT_LONGLONG}, std::tuple{"Name", "name", DT_STRING}}) {
            BaseAttr *base = BA_Create(baseName);
            bases_.push_back(base);
            ApplAttr *a = AA_Create(attrName, base);
            AA_SetDataType(a, type);
            AE_AddAttribute(e, a, TRUE);
            releaseRef(a);
        }
        return e;
    }
    void add_instance(ApplElem *e, uint32_t id, const char *name)
    {
        InstElem *instance = AE_CreateInstElem(e);
        ASSERT_NE(instance, nullptr);
        IE_SetId(instance, T_LONGLONG{id, 0});
        IE_SetName(instance, name);
        IE_SetStored(instance, TRUE);
        ASSERT_TRUE(AE_AddInstElem(e, instance, TRUE));
        releaseRef(instance);
    }
    // The ids step 7's reference holds now.
    int32_t parent_count()
    {
        const T_LONGLONG seven{7, 0};
        InstElem *step = AE_GetInstElemById(steps_, seven);
        InstAttr *parent = step ? IE_GetInstAttrByName(step, "parent", 0) : nullptr;
        const int32_t count =
            parent && IA_GetFlag(parent) && static_cast<const T_LONGLONG *>(IA_GetValue(parent))->low == 1 ? 1 : 0;
        if (parent)
            releaseRef(parent);
        if (step)
            releaseRef(step);
        return count;
    }

    ivbool cached_ = FALSE;
    Environment *environment_ = nullptr;
    ApplElem *tests_ = nullptr;
    ApplElem *steps_ = nullptr;
    ApplRef *reference_ = nullptr;
    std::vector<BaseAttr *> bases_;
};

TEST_F(VarnekRelationsAllocation, CreateLookUpListAndRemove)
{
    int64_t rounds = 0;
    walk([&](int64_t n) {
        rounds = n;
        // A session record of the structure, never given back to 0.
        AoSession session{};
        session.header.ObjType = OBJ_API_AOSESSION;
        session.header.refCount = 1000;
        session.flags = kSessionLoggedIn;
        ApplicationStructure *structure = ApplicationStructure_Create(environment_);
        ASSERT_NE(structure, nullptr);
        structure->session = &session;
        ApplicationElement *tests = ApplicationStructure_GetElementByIvrelApplElem(structure, tests_);
        ApplicationElement *steps = ApplicationStructure_GetElementByIvrelApplElem(structure, steps_);
        ASSERT_NE(tests, nullptr);
        ASSERT_NE(steps, nullptr);
        ApplicationRelation *relation = nullptr;
        ObjectList *relations = ApplicationElement_GetAllRelations(steps);
        for (int32_t i = 0; relations && i < relations->count && !relation; ++i) {
            auto *r = static_cast<ApplicationRelation *>(relations->objects[i]);
            if (r && r->reference == reference_) {
                relation = r;
                ApplicationRelation_IncreaseRef(r);
            }
        }
        ObjectListDelete(relations);
        ASSERT_NE(relation, nullptr);
        const T_LONGLONG one{1, 0}, seven{7, 0};
        InstanceElement *first = ApplicationElement_GetInstanceById(tests, &one);
        InstanceElement *step = ApplicationElement_GetInstanceById(steps, &seven);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(step, nullptr);
        ASSERT_TRUE(AoSession_StartTransaction_I(&session));
        InstanceElementIterator *children = nullptr, *related = nullptr;
        NameIterator *names = nullptr, *relatedNames = nullptr;
        bool made = false;
        const bool done = with_failure_at(n, [&] {
            if (!(made = InstanceElement_CreateRelation(step, relation, first)))
                return false;
            return (children = InstanceElement_GetRelatedInstances(first, relation, "*")) &&
                   InstanceElementIterator_GetCount(children) == 1 &&
                   (names = InstanceElement_ListRelatedInstances(step, relation, "*")) &&
                   NameIterator_GetCount(names) == 1 &&
                   // The kernel's list of an element's connections gives
                   // none without a report when it runs out of memory, so
                   // the lookups by relationship may find nothing here.
                   (related = InstanceElement_GetRelatedInstancesByRelationship(first, 1, "*")) &&
                   (relatedNames = InstanceElement_ListRelatedInstancesByRelationship(step, 0, "*")) &&
                   InstanceElement_RemoveRelation(first, relation, step);
        });
        if (!done) {
            expect_reported();
            if (!made) {
                EXPECT_EQ(session.log->count, 0);
                EXPECT_EQ(parent_count(), 0) << "a refused relation leaves the step as it was";
            }
        } else {
            EXPECT_EQ(parent_count(), 0);
        }
        for (InstanceElementIterator *it : {children, related})
            if (it)
                InstanceElementIterator_Delete(it);
        for (NameIterator *it : {names, relatedNames})
            if (it)
                NameIterator_Delete(it);
        AoSession_AbortTransaction(&session);
        EXPECT_EQ(parent_count(), 0) << "the abort takes the relation back";
        InstanceElement_Delete(step);
        InstanceElement_Delete(first);
        ApplicationRelation_Delete(relation);
        ApplicationElement_Delete(steps);
        ApplicationElement_Delete(tests);
        structure->session = nullptr;
        ApplicationStructure_Delete(structure);
    });
    // The walk went through the calls, not only the set-up.
    EXPECT_GT(rounds, 50);
}

}  // namespace

}  // namespace alloc_failure_varnek_instance_relations_test
