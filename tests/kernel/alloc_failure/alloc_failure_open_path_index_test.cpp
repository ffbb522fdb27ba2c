// Running out of memory while the open path's indexes are made: a lookup by
// element id or by enumeration name that cannot make its index scans, and
// answers the same; the index is made by a later lookup.
#include "allocation_walk.h"

#include "ivrel_appl_elem.h"
#include "ivrel_enum_def.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_object.h"
#include "ivrel_service.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace alloc_failure_open_path_index_test {

namespace {

using namespace ivtest::alloc_walk;

// An environment with 40 elements of ids 100.. and 40 enumeration
// definitions "d0".."d39": more than the lists that are only scanned.
class OpenPathIndexAllocationFailure : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        service = SRV_Create("svc", nullptr);
        environment = ENV_Create("env", service);
        for (int i = 0; i < 40; ++i) {
            ApplElem *element = AE_Create(("E" + std::to_string(i)).c_str(), nullptr);
            AE_SetId(element, 100 + i);
            ENV_AddApplElem(environment, element);
            elements.push_back(element);
            EnumDef *definition = ED_Create(("d" + std::to_string(i)).c_str());
            ENV_AddEnumDef(environment, definition);
            definitions.push_back(definition);
        }
    }
    void TearDown() override
    {
        for (ApplElem *element : elements)
            releaseRef(element);
        for (EnumDef *definition : definitions)
            releaseRef(definition);
        releaseRef(environment);
        releaseRef(service);
    }

    Service *service = nullptr;
    Environment *environment = nullptr;
    std::vector<ApplElem *> elements;
    std::vector<EnumDef *> definitions;
};

TEST_F(OpenPathIndexAllocationFailure, LookupsAnswerRightWhenTheIndexCannotBeMade)
{
    walk([&](int64_t n) {
        // A changed id and a changed name: both indexes are made anew.
        AE_SetId(elements[0], 100);
        ED_SetName(definitions[0], "d0");
        ApplElem *byId = with_failure_at(n, [&] { return ENV_GetApplElemById(environment, 130); });
        EXPECT_EQ(byId, elements[30]);
        releaseRef(byId);
        EnumDef *byName = with_failure_at(n, [&] { return ENV_GetEnumDef(environment, "d31"); });
        EXPECT_EQ(byName, definitions[31]);
        releaseRef(byName);
    });
    ApplElem *again = ENV_GetApplElemById(environment, 139);
    EXPECT_EQ(again, elements[39]);
    releaseRef(again);
}

}  // namespace

}  // namespace alloc_failure_open_path_index_test
