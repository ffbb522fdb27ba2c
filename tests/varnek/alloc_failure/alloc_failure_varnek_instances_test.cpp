// Running out of memory while the API library maps kernel instances to
// their InstanceElements through an element's pool, looks them up by id, by
// name, by pattern and by lists of ids, lists their names, iterates over
// them and compares them: each call either does its work or fails with a
// report, and everything a step got is given back (the sanitizer build's
// leak check sees no leak).
#include "kernel/alloc_failure/allocation_walk.h"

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
#include "ivrel_value_compare.h"
#include "support/test_support.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"
#include "varnek_instance_element.h"
#include "varnek_instance_element_iterator.h"
#include "varnek_name_iterator.h"
#include "varnek_ods_records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>

namespace alloc_failure_varnek_instances_test {

namespace {

using namespace ivtest::alloc_walk;

// Splits a 64-bit id into its low and high words, low first: 4294967297 becomes {1, 1} and 5
// becomes {5, 0}.
T_LONGLONG id_of(uint64_t id) { return T_LONGLONG{static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32)}; }

// The parameter tells whether the API element uses its pool of InstanceElements. The kernel side
// is the same in both cases: an element with Id and Name and three stored instances. The test only
// reads them, so all walk steps can share them.
class VarnekInstancesAllocation : public ivtest::KernelTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        // No driver to reload from: the pool is the instance cache.
        cached_ = GetInstanceCache();
        // The setting found before is kept in cached_ and put back by TearDown, as it would
        // otherwise carry over to later tests.
        SetInstanceCache(TRUE);
        ids_ = BA_Create("id");
        names_ = BA_Create("name");
        environment_ = ENV_Create("Env", nullptr);
        ASSERT_NE(environment_, nullptr);
        element_ = AE_Create("Test", nullptr);
        for (auto [name, base, type] : {std::tuple{"Id", ids_, DT_LONGLONG}, std::tuple{"Name", names_, DT_STRING}}) {
            ApplAttr *a = AA_Create(name, base);
            AA_SetDataType(a, type);
            AE_AddAttribute(element_, a, TRUE);
            // The element keeps the attribute, so only the creation reference is given up.
            releaseRef(a);
        }
        ASSERT_TRUE(ENV_AddApplElem(environment_, element_));
        // No driver: the pool holds every instance there is.
        element_->flags |= ivrel::kAeAllLoaded | ivrel::kAeLoaded;
        // Ids 1 and 2^32 + 1 share their low word.
        for (auto [id, name] : {std::pair<uint64_t, const char *>{1, "one"}, {4294967297ull, "high"}, {5, "five"}}) {
            InstElem *instance = AE_CreateInstElem(element_);
            ASSERT_NE(instance, nullptr);
            IE_SetId(instance, id_of(id));
            IE_SetName(instance, name);
            IE_SetStored(instance, TRUE);
            ASSERT_TRUE(AE_AddInstElem(element_, instance, TRUE));
            // The instance lives on in the element's pool after this release.
            releaseRef(instance);
        }
        DetachObject(element_);
        DetachObject(environment_);
    }
    void TearDown() override
    {
        // Reverse order of SetUp, with the base attributes last because the element's attributes
        // were made from them.
        releaseRef(element_);
        ENV_Delete(environment_);
        releaseRef(names_);
        releaseRef(ids_);
        SetInstanceCache(cached_);
    }

    ivbool cached_ = FALSE;
    BaseAttr *ids_ = nullptr;
    BaseAttr *names_ = nullptr;
    Environment *environment_ = nullptr;
    ApplElem *element_ = nullptr;
};

TEST_P(VarnekInstancesAllocation, LookupsListsIteratorAndComparisons)
{
    const bool pool = GetParam();
    // All results start as null, so the cleanup at the end can tell what a failed step had
    // reached. The structure and the element are made inside the failing part here, so their own
    // allocations are walked too.
    walk([&](int64_t n) {
        ApplicationStructure *structure = nullptr;
        ApplicationElement *element = nullptr;
        InstanceElement *one = nullptr, *high = nullptr, *named = nullptr, *next = nullptr;
        InstanceElementIterator *all = nullptr;
        ObjectList *portion = nullptr, *byIds = nullptr;
        NameIterator *names = nullptr;
        T_LONGLONG *difference = nullptr, *id = nullptr;
        char *name = nullptr;
        ElemIdSequence *request = ElemIdSequenceCreate(2);
        ASSERT_NE(request, nullptr);
        const int32_t elementId = AE_GetId(element_);
        // T_LONGLONGCreate takes the high word first, the other way round from the braces in
        // id_of. The pair (1, 1) below is symmetric and means 4294967297, while (0, 99) means 99.
        request->sequence[0].aid = T_LONGLONGCreate(0, static_cast<uint32_t>(elementId));
        request->sequence[0].iid = T_LONGLONGCreate(1, 1);
        request->sequence[1].aid = T_LONGLONGCreate(0, static_cast<uint32_t>(elementId));
        request->sequence[1].iid = T_LONGLONGCreate(0, 99);  // no such instance
        // Id 1 has the same low word as the instance "high", so a lookup that compared only low
        // words could return the wrong one.
        const T_LONGLONG key = id_of(1);
        const bool done = with_failure_at(n, [&] {
            if (!(structure = ApplicationStructure_Create(environment_)) ||
                !(element = ApplicationStructure_GetElementByIvrelApplElem(structure, element_)))
                return false;
            // Has to be set before the first lookup, since the test expects that lookups by name
            // and by id list then share one InstanceElement.
            if (pool)
                element->flags |= kElementUsePool;
            // The iterator over three instances hands out two with NextN, and the remaining one
            // with NextOne. The chain ends at the first null, and what it had got until then stays
            // in the outer variables.
            return (one = ApplicationElement_GetInstanceById(element, &key)) &&
                   (all = ApplicationElement_GetInstances(element, "*")) &&
                   (portion = InstanceElementIterator_NextN(all, 2)) && (next = InstanceElementIterator_NextOne(all)) &&
                   (names = ApplicationElement_ListInstances(element, "*")) &&
                   (named = ApplicationElement_GetInstanceByName(element, "high")) &&
                   (byIds = ApplicationStructure_GetInstancesById(structure, request)) &&
                   (high = static_cast<InstanceElement *>(ObjectListGet(byIds, 0))) &&
                   (difference = InstanceElement_Compare(one, high)) && (id = InstanceElement_GetId(high)) &&
                   (name = InstanceElement_GetName(high));
        });
        if (!done) {
            expect_reported();
        } else {
            // The count is that of the whole list, still 3 although all three entries have been
            // handed out by now.
            EXPECT_EQ(InstanceElementIterator_GetCount(all), 3);
            EXPECT_EQ(NameIterator_GetCount(names), 3);
            // Of the two requested ids only 4294967297 exists; the unknown id 99 is left out and
            // does not make the call fail.
            EXPECT_EQ(byIds->count, 1);
            // The ids 1 and 4294967297 are 4294967296 apart, which is high word 1 and low word 0.
            // The difference is therefore visible in the high word alone.
            EXPECT_EQ(difference->high, 1u);
            EXPECT_STREQ(name, "high");
            // With the pool, the lookup by name and the one by id list give the same object;
            // without it, each makes an InstanceElement of its own.
            EXPECT_EQ(high == named, pool);
        }
        // The name, the id and the difference are plain heap memory owned by the caller. Those not
        // reached are null, which free accepts.
        std::free(name);
        std::free(id);
        std::free(difference);
        // Each pointer stands for a reference of its own. With the pool, high and named are the
        // same object and are still given back twice, and high is held apart from the list byIds
        // it was taken from.
        for (InstanceElement *o : {one, high, named, next})
            if (o)
                InstanceElement_Delete(o);
        ObjectListDelete(byIds);
        ObjectListDelete(portion);
        if (names)
            NameIterator_Delete(names);
        if (all)
            InstanceElementIterator_Delete(all);
        // The element goes after the instances and iterators got from it, and before the structure
        // it came from.
        if (element)
            ApplicationElement_Delete(element);
        if (structure)
            ApplicationStructure_Delete(structure);
        // The four ids made for the request go with it; nothing else frees them.
        ElemIdSequenceDelete(request);
    });
}

// Runs the test once for each bool and ends its name with Pool or NoPool instead of an index.
INSTANTIATE_TEST_SUITE_P(Pools, VarnekInstancesAllocation, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "Pool" : "NoPool"; });

}  // namespace

}  // namespace alloc_failure_varnek_instances_test
