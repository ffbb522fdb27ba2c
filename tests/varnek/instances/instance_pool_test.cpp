// The pool's index by whole ids over many objects: objects taken out at
// random places leave every other one findable, and an id never gets a
// second object while its first is pooled.  Objects whose instances have no
// id yet are taken out without a walk of the others.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "model/application/appl_elem.h"
#include "internal/application_element.h"
#include "internal/instance_element.h"
#include "internal/structure.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_base_model.h"
#include "ivrel_env.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "support/test_support.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"
#include "varnek_instance_element.h"

namespace instance_pool_test {

namespace {

class PoolIndex : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        ids_ = BA_Create("id");
        names_ = BA_Create("name");
        environment_ = ENV_Create("Env", nullptr);
        kernel_ = AE_Create("Test", nullptr);
        for (auto [name, base, type] : {std::tuple{"Id", ids_, DT_LONGLONG}, std::tuple{"Name", names_, DT_STRING}}) {
            ApplAttr *a = AA_Create(name, base);
            AA_SetDataType(a, type);
            AE_AddAttribute(kernel_, a, TRUE);
            releaseRef(a);
        }
        ASSERT_TRUE(ENV_AddApplElem(environment_, kernel_));
        // Ids scattered over both words (an index tells them apart by
        // probing, not by their order), a few sharing their low word.
        uint64_t state = 12345;
        for (uint64_t i = 1; i <= 3000; ++i) {
            InstElem *instance = AE_CreateInstElem(kernel_);
            ASSERT_NE(instance, nullptr);
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            const uint64_t id = i % 10 == 0 ? (uint64_t{1} << 32) + i : (state >> 1) | 1;
            IE_SetId(instance, T_LONGLONG{static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32)});
            instances_.push_back(instance);
        }
        structure_ = ApplicationStructure_Create(environment_);
        element_ = ApplicationStructure_GetElementByIvrelApplElem(structure_, kernel_);
        ASSERT_NE(element_, nullptr);
        element_->flags |= kElementUsePool;
    }
    void TearDown() override
    {
        ApplicationElement_Delete(element_);
        ApplicationStructure_Delete(structure_);
        for (InstElem *instance : instances_)
            releaseRef(instance);
        releaseRef(kernel_);
        ENV_Delete(environment_);
        releaseRef(names_);
        releaseRef(ids_);
    }

    InstanceElement *map(size_t i) { return ApplicationElement_GetInstanceByIvrelInstElem(element_, instances_[i]); }

    BaseAttr *ids_ = nullptr;
    BaseAttr *names_ = nullptr;
    Environment *environment_ = nullptr;
    ApplElem *kernel_ = nullptr;
    ApplicationStructure *structure_ = nullptr;
    ApplicationElement *element_ = nullptr;
    std::vector<InstElem *> instances_;
};

TEST_F(PoolIndex, ObjectsTakenOutLeaveTheOthersFindable)
{
    std::vector<InstanceElement *> first;
    for (size_t i = 0; i < instances_.size(); ++i)
        first.push_back(map(i));
    ASSERT_EQ(varnek::instance_pool_count(element_), 3000);
    // Out: every third, and a run in the middle.
    std::vector<bool> out(instances_.size());
    for (size_t i = 0; i < instances_.size(); ++i)
        out[i] = i % 3 == 1 || (i >= 1000 && i < 1400);
    int32_t left = 3000;
    for (size_t i = 0; i < instances_.size(); ++i) {
        if (out[i]) {
            EXPECT_TRUE(InstanceElement_Destroy(first[i])) << i;
            --left;
        }
    }
    EXPECT_EQ(varnek::instance_pool_count(element_), left);
    for (size_t i = 0; i < instances_.size(); ++i) {
        InstanceElement *again = map(i);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again == first[i], !out[i]) << i;
        InstanceElement_Delete(again);
    }
    EXPECT_EQ(varnek::instance_pool_count(element_), 3000);
    for (InstanceElement *object : first)
        InstanceElement_Delete(object);
}

TEST_F(PoolIndex, ObjectsWithoutIdLeaveWithoutAWalkOfTheOthers)
{
    // New instances, no id given: each is indexed under its instance.
    constexpr size_t kNew = 2000;
    const size_t from = instances_.size();
    for (size_t i = 0; i < kNew; ++i) {
        InstElem *instance = AE_CreateInstElem(kernel_);
        ASSERT_NE(instance, nullptr);
        instances_.push_back(instance);
    }
    std::vector<InstanceElement *> objects;
    for (size_t i = from; i < instances_.size(); ++i) {
        objects.push_back(map(i));
        ASSERT_NE(objects.back(), nullptr);
        ASSERT_EQ(varnek::instance_id(objects.back()), 0u);
    }
    ASSERT_EQ(varnek::instance_pool_count(element_), static_cast<int32_t>(kNew));
    // Taken out in the order they came: a walk per object would pass over
    // about kNew * kNew / 2 entries.
    const uint64_t before = varnek::instance_pool_entries_passed();
    for (InstanceElement *object : objects)
        EXPECT_TRUE(ApplicationElement_RemoveInstanceFromPool(element_, object));
    EXPECT_EQ(varnek::instance_pool_entries_passed() - before, 0u);
    EXPECT_EQ(varnek::instance_pool_count(element_), 0);
    // Each is found again as a new object, once.
    for (size_t i = 0; i < kNew; ++i) {
        InstanceElement *again = map(from + i);
        ASSERT_NE(again, nullptr);
        EXPECT_NE(again, objects[i]);
        InstanceElement_Delete(again);
    }
    EXPECT_EQ(varnek::instance_pool_count(element_), static_cast<int32_t>(kNew));
    for (InstanceElement *object : objects)
        InstanceElement_Delete(object);
}

}  // namespace

}  // namespace instance_pool_test
