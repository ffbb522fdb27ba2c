// Running out of memory in the lookups of an environment, one allocation at
// a time: a lookup either answers right or fails with a report; a list is
// whole or missing; everything a step got is given back (the sanitizer
// build's leak check sees no leak).
#include "allocation_walk.h"

#include "ivrel_appl_attr.h"
#include "ivrel_appl_attr_walk.h"
#include "support/made_objects.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_base_model.h"
#include "ivrel_enum_def.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_service.h"
#include "ivrel_string_list.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace alloc_failure_env_lookup_test {

namespace {

using namespace ivtest::alloc_walk;

std::vector<void *> entries(ObjectList *list)
{
    std::vector<void *> found;
    for (int32_t i = 0; i < ObjectListGetCount(list); ++i)
        found.push_back(list->objects[i]);
    ObjectListDelete(list);
    return found;
}

// An environment "env" with 40 test elements "T<i>" (base AoTest, id 2), a
// unit element "Unit" (AoUnit, 13) with a plain "id" attribute beside a
// second unit element without one, and three enumerations, the second
// virtual.
class EnvLookupAllocationFailure : public ivtest::KernelTest, protected ivtest::MadeObjects {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        service = keep(SRV_Create("svc", nullptr));
        environment = keep(ENV_Create("env", service));
        BaseElem *test = keep(BE_Create("AoTest"));
        BE_SetId(test, 2);
        BaseElem *unitBase = keep(BE_Create("AoUnit"));
        BE_SetId(unitBase, 13);
        BaseAttr *idBase = keep(BA_Create("id"));
        for (int i = 0; i < 40; ++i)
            tests.push_back(add(("T" + std::to_string(i)).c_str(), test));
        unit = add("Unit", unitBase);
        ApplAttr *id = keep(AA_Create("id", idBase));
        AE_AddAttribute(unit, id, TRUE);
        add("OtherUnit", unitBase);
        for (const char *name : {"colour", "shape", "state"}) {
            definitions.push_back(keep(ED_Create(name)));
            ENV_AddEnumDef(environment, definitions.back());
        }
        ED_SetVirtual(definitions[1], TRUE);
    }
    void TearDown() override { release_made(); }

    ApplElem *add(const char *name, BaseElem *base)
    {
        ApplElem *element = keep(AE_Create(name, base));
        ENV_AddApplElem(environment, element);
        return element;
    }

    Service *service = nullptr;
    Environment *environment = nullptr;
    std::vector<ApplElem *> tests;
    ApplElem *unit = nullptr;
    std::vector<EnumDef *> definitions;

private:
};

TEST_F(EnvLookupAllocationFailure, ListsAreWholeOrReported)
{
    using List = std::function<ObjectList *()>;
    const struct {
        const char *what;
        List list;
        size_t count;
    } cases[] = {
        {"every element", [&] { return ENV_ListApplElems(environment); }, 42},
        {"by base id", [&] { return ENV_ListApplElemsByBeId(environment, 13); }, 2},
        {"by base name", [&] { return ENV_ListApplElemsByBeName(environment, "aot*"); }, 40},
        {"by pattern", [&] { return ENV_ListApplElemsByName(environment, "T1*"); }, 11},
        {"enumerations", [&] { return ENV_ListEnumDefs(environment); }, 3},
        {"real enumerations", [&] { return ENV_ListNoneVirtualEnumDefs(environment); }, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<void *> whole = entries(c.list());
        ASSERT_EQ(whole.size(), c.count);
        walk([&](int64_t n) {
            ObjectList *list = with_failure_at(n, c.list);
            if (list)
                EXPECT_EQ(entries(list), whole);
            else
                expect_reported();
        });
    }
}

// The lending walk over the elements asks for no memory: it answers whole
// in every round.
TEST_F(EnvLookupAllocationFailure, LendingTheElementsAsksForNoMemory)
{
    const std::vector<void *> whole = entries(ENV_ListApplElems(environment));
    walk([&](int64_t n) {
        std::vector<ApplElem *> room(whole.size());
        EXPECT_EQ(with_failure_at(n, [&] { return ENV_LendApplElems(environment, room.data(), 42); }), 42);
        EXPECT_EQ(std::vector<void *>(room.begin(), room.end()), whole);
        EXPECT_FALSE(ERR_isOccured());
        EXPECT_FALSE(ivtest::failing::hit());
    });
}

TEST_F(EnvLookupAllocationFailure, EnumerationNamesAreWholeOrReported)
{
    walk([&](int64_t n) {
        StringList *names = with_failure_at(n, [&] { return ENV_ListEnumDefNames(environment); });
        if (names) {
            ASSERT_EQ(names->count, 3);
            EXPECT_STREQ(names->stream[1], "shape");
        } else {
            expect_reported();
        }
        StringListDelete(names);
    });
}

// The name lookup answers right when the pool's name index cannot be made;
// the path lookup finds or reports.
TEST_F(EnvLookupAllocationFailure, ElementsAreFoundOrReported)
{
    walk([&](int64_t n) {
        ApplElem *byName = with_failure_at(n, [&] { return ENV_GetApplElemByName(environment, "T33"); });
        EXPECT_EQ(byName, tests[33]);
        releaseRef(byName);
        ApplElem *byPath = with_failure_at(n, [&] { return ENV_GetApplElemByAsamPath(environment, "/[env]1/[T7]2"); });
        if (byPath)
            EXPECT_EQ(byPath, tests[7]);
        else
            expect_reported();
        releaseRef(byPath);
    });
}

// A cache refresh that runs out of memory answers none with a report and is
// not kept: the next lookup finds the unit element.
TEST_F(EnvLookupAllocationFailure, TheElementCacheKeepsNoFailedRefresh)
{
    walk([&](int64_t n) {
        ApplElem *extra = AE_Create("Extra", nullptr);
        ENV_AddApplElem(environment, extra);  // the cache is stale
        ApplElem *found = with_failure_at(n, [&] { return ENV_GetAoUnitApplElem(environment); });
        if (found)
            EXPECT_EQ(found, unit);
        else
            expect_reported();
        releaseRef(found);
        found = ENV_GetAoUnitApplElem(environment);
        EXPECT_EQ(found, unit);
        releaseRef(found);
        ENV_RemoveApplElem(environment, extra);
        releaseRef(extra);
    });
}

}  // namespace

}  // namespace alloc_failure_env_lookup_test
