// Running out of memory while a session lists the names of an element's
// stored instances, read from the store without pooling an instance: each
// listing either gives every name in order or fails with a report, and
// everything a step got is given back (the sanitizer build's leak check
// sees no leak).
#include "kernel/alloc_failure/allocation_walk.h"

#include "ivrel_collection.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "varnek/instances/values_fixture.h"
#include "varnek_name_iterator.h"

namespace alloc_failure_varnek_instance_names_test {

namespace {

using namespace ivtest::alloc_walk;

class VarnekInstanceNamesAllocation : public valuestest::ValuesStore {};

TEST_F(VarnekInstanceNamesAllocation, NamesFromTheStoreOrAReport)
{
    AoSession *session = open();
    ApplicationElement *test = element(session, "Test");
    ASSERT_NE(test, nullptr);
    const std::vector<std::string> all{"first", "second", "star*"};
    walk([&](int64_t n) {
        NameIterator *it = with_failure_at(n, [&] { return ApplicationElement_ListInstances(test, "*"); });
        if (!it) {
            expect_reported();
        } else {
            std::vector<std::string> names;
            while (char *name = NameIterator_NextOne(it))
                names.push_back(valuestest::taken(name));
            EXPECT_EQ(names, all);
            NameIterator_Delete(it);
        }
        // A round that ended in the listing through the pool leaves the
        // stored instances pooled: dropped, the next round reads the store
        // again.
        Collection *pool = AE_GetPool(test->element);
        if (pool && COL_GetCount(pool) > 0) {
            EXPECT_TRUE(AE_ReLoadInstances(test->element, FALSE));
        }
        if (pool)
            releaseRef(pool);
    });
    ApplicationElement_Delete(test);
}

}  // namespace

}  // namespace alloc_failure_varnek_instance_names_test
