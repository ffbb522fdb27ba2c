// Running out of memory while a client asks its session's application
// structure for elements by id and name, for element lists and name lists by
// pattern, base type and top level, for the relations between two elements
// and for the enumeration names, one allocation at a time.  Each call either answers in full or gives none with
// a report; everything made is given back.
#include "kernel/alloc_failure/allocation_walk.h"
#include "varnek_walk_fixture.h"

#include "internal/application_element.h"
#include "internal/session.h"
#include "ivrel_appl_elem.h"
#include "ivrel_asamc.h"
#include "ivrel_error.h"
#include "ivrel_object_list.h"
#include "ivrel_service.h"
#include "ivrel_string_list.h"
#include "support/driver_test_support.h"
#include "support/test_support.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"
#include "varnek_factory.h"
#include "varnek_session.h"

#include <gtest/gtest.h>

namespace alloc_failure_varnek_structure_queries_test {

namespace {

using namespace ivtest::alloc_walk;

class VarnekStructureQueriesAllocation : public VarnekWalkTest {
protected:
    // A service of the fake driver with its two-element model ("Plant" of
    // the environment's base element, "Test" with a relation to it), whose
    // sessions ignore security and show the environment element.
    Service *service() { return fake_service("Queries", nullptr); }
};

TEST_F(VarnekStructureQueriesAllocation, LookupsAndLists)
{
    walk([&](int64_t n) {
        Service *kernelService = service();
        AoFactory *factory = AoFactory_Create(kernelService);
        AoSession *session = factory ? AoFactory_NewSession(factory, "USER=a,PASSWORD=b") : nullptr;
        ApplicationStructure *structure = session ? AoSession_GetApplicationStructure(session) : nullptr;
        ASSERT_NE(structure, nullptr);
        ApplicationElement *byName = nullptr, *byId = nullptr, *test = nullptr;
        ObjectList *elements = nullptr, *byBase = nullptr, *top = nullptr, *relations = nullptr, *back = nullptr;
        StringList *names = nullptr, *baseNames = nullptr, *topNames = nullptr, *enumerations = nullptr;
        const bool done = with_failure_at(n, [&] {
            if (!(byName = ApplicationStructure_GetElementByName(structure, "Plant")))
                return false;
            T_LONGLONG id{static_cast<uint32_t>(AE_GetId(byName->element)), 0};
            return (byId = ApplicationStructure_GetElementById(structure, &id)) &&
                   (elements = ApplicationStructure_GetElements(structure, "*")) &&
                   (byBase = ApplicationStructure_GetElementsByBaseType(structure, "AoAny")) &&
                   (top = ApplicationStructure_GetTopLevelElements(structure, "*")) &&
                   (names = ApplicationStructure_ListElements(structure, "*")) &&
                   (baseNames = ApplicationStructure_ListElementsByBaseType(structure, "*")) &&
                   (topNames = ApplicationStructure_ListTopLevelElements(structure, "P*")) &&
                   (enumerations = ApplicationStructure_ListEnumerations(structure)) &&
                   (test = ApplicationStructure_GetElementByName(structure, "Test")) &&
                   (relations = ApplicationStructure_GetRelations(structure, test, byName)) &&
                   (back = ApplicationStructure_GetRelations(structure, byName, test));
        });
        if (!done) {
            expect_reported();
        } else {
            EXPECT_EQ(byId, byName);
            EXPECT_EQ(ObjectListGetCount(elements), 2);
            EXPECT_EQ(ObjectListGetCount(byBase), 1);
            EXPECT_EQ(ObjectListGetCount(top), 2);
            EXPECT_EQ(StringListGetCount(names), 2);
            EXPECT_EQ(StringListGetCount(baseNames), 2);
            EXPECT_EQ(StringListGetCount(topNames), 1);
            EXPECT_EQ(StringListGetCount(enumerations), 0);
            EXPECT_EQ(ObjectListGetCount(relations), 1);
            EXPECT_EQ(ObjectListGetCount(back), 1);
        }
        for (ObjectList *list : {elements, byBase, top, relations, back})
            ObjectListDelete(list);
        for (StringList *list : {names, baseNames, topNames, enumerations})
            StringListDelete(list);
        for (ApplicationElement *element : {byName, byId, test}) {
            if (element)
                ApplicationElement_Delete(element);
        }
        ApplicationStructure_Delete(structure);
        ApplicationStructure_SetSession(session->structure, nullptr);
        AoSession_Delete(session);
        AoFactory_Delete(factory);
        SRV_Delete(kernelService);
    });
}

}  // namespace

}  // namespace alloc_failure_varnek_structure_queries_test
