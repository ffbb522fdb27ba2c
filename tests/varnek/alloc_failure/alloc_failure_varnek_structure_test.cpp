// Running out of memory while the API library makes a session's structure
// (the environment element of an empty environment, one wrapper per
// element, relation direction and enumeration, the index beside them) and
// while the roads from kernel objects find the wrappers again, one
// allocation at a time.  Each call gives its full result, or its failure
// value with a report; everything a step got is given back (the sanitizer
// build checks leaks).
#include "kernel/alloc_failure/allocation_walk.h"
#include "varnek_walk_fixture.h"

#include "internal/relation.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_asamc.h"
#include "ivrel_enum_def.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_service.h"
#include "support/driver_test_support.h"
#include "support/test_support.h"
#include "varnek_application_element.h"
#include "varnek_application_relation.h"
#include "varnek_application_structure.h"
#include "varnek_enumeration_definition.h"
#include "varnek_factory.h"
#include "varnek_session.h"

#include <gtest/gtest.h>

#include <string>

namespace alloc_failure_varnek_structure_test {

namespace {

using namespace ivtest::alloc_walk;
namespace fake = ivtest::drivers;

class VarnekStructureAllocation : public VarnekWalkTest {
protected:
    // A service of the fake driver with the model named (see the driver);
    // its sessions ignore security.
    Service *service(const char *model)
    {
        // A service of its own each round: the root keeps its services.
        const std::string name = "Structures" + std::to_string(++made_);
        return fake_service(name.c_str(), model);
    }

    int made_ = 0;
};

// The default model: "Plant" and "Test" whose reference to "Plant" has no
// inverse reference (two relation objects), an enumeration wrapped at
// creation and one on its first lookup.
TEST_F(VarnekStructureAllocation, CreationWrappersAndRoads)
{
    walk([&](int64_t n) {
        Service *kernelService = service(nullptr);
        AoFactory *factory = AoFactory_Create(kernelService);
        ASSERT_NE(factory, nullptr);
        // A first session opens the environment, which the walked one shares.
        AoSession *first = AoFactory_NewSession(factory, "USER=a");
        ASSERT_NE(first, nullptr);
        Environment *environment = SRV_GetEnvironment(kernelService);
        ASSERT_NE(environment, nullptr);
        EnumDef *early = ED_Create("early");
        EnumDef *late = ED_Create("late");
        ASSERT_TRUE(early && late && ED_AddItem(early, "one") && ENV_AddEnumDef(environment, early));
        ERR_Reset();

        AoSession *session = nullptr;
        ObjectList *relations = nullptr, *own = nullptr;
        ApplicationElement *element = nullptr;
        ApplicationRelation *inverse = nullptr, *copy = nullptr;
        EnumerationDefinition *wrapped = nullptr;
        ApplElem *test = ENV_GetApplElemByName(environment, "Test");
        ObjectList *refs = test ? AE_ListReferences(test) : nullptr;
        ASSERT_TRUE(refs && refs->count == 1);
        const bool done = with_failure_at(n, [&] {
            return (session = AoFactory_NewSession(factory, "USER=a")) &&
                   (element = ApplicationStructure_GetElementByIvrelApplElem(session->structure, test)) &&
                   (relations = ApplicationStructure_GetRelationsByIvrelApplRef(
                        session->structure, static_cast<ApplRef *>(refs->objects[0]))) &&
                   relations->count == 2 &&
                   (inverse =
                        ApplicationRelation_GetInverse(static_cast<ApplicationRelation *>(relations->objects[0]))) &&
                   (copy = ApplicationRelation_Copy(inverse)) &&
                   (own = ApplicationStructure_GetRelationOfElement(session->structure, element)) &&
                   ENV_AddEnumDef(environment, late) &&
                   (wrapped = ApplicationStructure_GetEnumerationDefinitionByIvrelEnumDef(session->structure, late));
        });
        if (!done) {
            expect_reported();
        } else {
            // "Plant" is of base element 1: hidden below ODS version 4.09
            // (the session's version when its key cannot be read).
            EXPECT_EQ(own->count, session->odsVersion < 4.09f ? 0 : 1);
        }
        if (wrapped)
            EnumerationDefinition_Delete(wrapped);
        ObjectListDelete(own);
        if (copy)
            ApplicationRelation_Delete(copy);
        if (inverse)
            ApplicationRelation_Delete(inverse);
        ObjectListDelete(relations);
        if (element)
            ApplicationElement_Delete(element);
        end_session(session);
        end_session(first);
        ObjectListDelete(refs);
        releaseRef(test);
        ED_Delete(early);
        ED_Delete(late);
        ENV_Delete(environment);
        AoFactory_Delete(factory);
        SRV_Delete(kernelService);
    });
}

// An environment without elements: its environment element and instance,
// written through the driver.
TEST_F(VarnekStructureAllocation, EnvironmentElementOfAnEmptyEnvironment)
{
    // The driver takes every put (by default it refuses objects without
    // element name, such as the instance).
    fake::calls().refusedPut = "(no such element)";
    walk([&](int64_t n) {
        Service *kernelService = service("none");
        AoFactory *factory = AoFactory_Create(kernelService);
        ASSERT_NE(factory, nullptr);
        ERR_Reset();
        AoSession *session = nullptr;
        const bool done = with_failure_at(n, [&] { return (session = AoFactory_NewSession(factory, "USER=a")); });
        if (!done) {
            expect_reported();
        } else {
            // The test driver builds its default model when it cannot
            // read its MODEL key: one element object per element then.
            ObjectList *elements = ENV_ListApplElems(session->env);
            ASSERT_NE(elements, nullptr);
            EXPECT_EQ(COL_GetCount(session->structure->elements), elements->count);
            EXPECT_EQ(AE_GetBeId(static_cast<ApplElem *>(elements->objects[0])), 1);
            ObjectListDelete(elements);
        }
        end_session(session);
        AoFactory_Delete(factory);
        SRV_Delete(kernelService);
    });
    fake::calls().refusedPut.clear();
}

}  // namespace

}  // namespace alloc_failure_varnek_structure_test
