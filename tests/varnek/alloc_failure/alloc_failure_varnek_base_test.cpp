// Running out of memory in the base structure and the base elements,
// attributes and relations it hands out, and while a session reads its
// application structure as one value, one allocation at a time.  Each call
// gives its full result, or its failure value with a report; nothing half
// made is handed out; everything a step got is given back (the sanitizer
// build checks leaks).
#include "kernel/alloc_failure/allocation_walk.h"
#include "varnek_walk_fixture.h"

#include "internal/base_structure.h"
#include "internal/session.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_error.h"
#include "ivrel_service.h"
#include "ivrel_string_list.h"
#include "varnek_base_attribute.h"
#include "varnek_base_element.h"
#include "varnek_base_relation.h"
#include "varnek_base_structure.h"
#include "varnek_enumeration_definition.h"
#include "varnek_factory.h"
#include "varnek_ods_records.h"
#include "varnek_session.h"

#include <gtest/gtest.h>

#include <string>

namespace alloc_failure_varnek_base_test {

namespace {

using namespace ivtest::alloc_walk;

// The base model as the kernel ships it, read once into a root of its own.
class VarnekBaseAllocation : public ivtest::KernelTest {
protected:
    // Runs once for the test and not once for each round, so all rounds work on the same root and
    // must leave it as they found it.
    void SetUp() override
    {
        KernelTest::SetUp();
        root_ = AC_Create(nullptr);
        ASSERT_NE(root_, nullptr);
        BaseElem *environment = BE_LoadFromFile(IVREL_DATA "/asam_ods_base_model.htm", root_);
        ASSERT_NE(environment, nullptr);
        // The tests reach the model through root_, so the element returned by the loader is not
        // needed beyond the null check and its reference is given back at once.
        releaseRef(environment);
        ERR_Reset();
    }
    void TearDown() override { AC_Delete(root_); }

    AsamC *root_ = nullptr;
};

TEST_F(VarnekBaseAllocation, StructureElementsAttributesAndRelations)
{
    walk([&](int64_t n) {
        // Everything the chain hands out lands in these variables. They start as null, so the
        // clean-up below works for a chain that stopped at any step.
        BaseStructure *base = nullptr;
        BaseElement *subTest = nullptr, *column = nullptr, *elem1 = nullptr;
        BaseRelation *parent = nullptr, *inverse = nullptr;
        ObjectList *elements = nullptr, *top = nullptr, *attributes = nullptr, *relations = nullptr, *related = nullptr,
                   *byType = nullptr;
        StringList *names = nullptr, *topNames = nullptr, *attributeNames = nullptr, *relatedNames = nullptr,
                   *allNames = nullptr;
        EnumerationDefinition *enumeration = nullptr;
        char *version = nullptr, *name = nullptr, *inverseName = nullptr;
        const bool done = with_failure_at(n, [&] {
            // ReportEnv has to answer zero for the chain to go on, hence the "!". Later steps use
            // earlier results: the two elements lead to the relation, the relation to its inverse
            // and to elem1, and the attribute list to the enumeration. The count of "Sequence*" is
            // checked to be 1 before objects[0] is read; another count would end the chain without
            // a report, and expect_reported is there to notice.
            return (base = BaseStructure_Create(root_)) && !BaseStructure_ReportEnv(base, TRUE) &&
                   (version = BaseStructure_GetVersion(base)) && (elements = BaseStructure_GetElements(base, "*")) &&
                   (names = BaseStructure_ListElements(base, "Ao*")) &&
                   (top = BaseStructure_GetTopLevelElements(base, "*")) &&
                   (topNames = BaseStructure_ListTopLevelElements(base, "*")) &&
                   (subTest = BaseStructure_GetElementByType(base, "AoSubTest")) &&
                   (column = BaseStructure_GetElementByType(base, "AoLocalColumn")) &&
                   (parent = BaseStructure_GetRelation(base, subTest, subTest)) &&
                   (inverse = BaseRelation_GetInverse(parent)) &&
                   (inverseName = BaseRelation_GetInverseRelationName(parent)) &&
                   (name = BaseRelation_GetRelationName(inverse)) && (elem1 = BaseRelation_GetElem1(parent)) &&
                   (relations = BaseElement_GetAllRelations(subTest)) &&
                   (byType = BaseElement_GetRelationsByType(subTest, 0)) &&
                   (related = BaseElement_GetRelatedElementsByRelationship(subTest, 7)) &&
                   (relatedNames = BaseElement_ListRelatedElementsByRelationship(subTest, 4)) &&
                   (allNames = BaseElement_ListAllRelatedElements(elem1)) &&
                   (attributes = BaseElement_GetAttributes(column, "Sequence*")) &&
                   (attributeNames = BaseElement_ListAttributes(column, "*")) && attributes->count == 1 &&
                   (enumeration =
                        BaseAttribute_GetEnumerationDefinition(static_cast<BaseAttribute *>(attributes->objects[0])));
        });
        if (!done) {
            expect_reported();
        } else {
            // The same name is reached in two ways, through the inverse relation object and by
            // asking the parent relation for its inverse name, and both must agree. The relation
            // leads from AoSubTest to itself, so its two directions differ only by name.
            EXPECT_EQ(std::string(name), "children");
            EXPECT_EQ(std::string(inverseName), "children");
            // The objects were asked for with "*" and the names with "Ao*". Equal counts mean that
            // no base element is lost by the narrower pattern.
            EXPECT_EQ(elements->count, names->count);
            EXPECT_EQ(top->count, topNames->count);
            // One related element is expected for each relation, so the list asked for with 7 has
            // to be as long as the list of all relations.
            EXPECT_EQ(relations->count, related->count);
            // A slot left null would mean that a list was handed out before it was filled.
            for (int32_t i = 0; i < relations->count; ++i)
                EXPECT_NE(relations->objects[i], nullptr);
        }
        // free takes null, so texts the chain did not reach need no test.
        for (char *text : {version, name, inverseName})
            std::free(text);
        for (StringList *list : {names, topNames, attributeNames, relatedNames, allNames})
            StringListDelete(list);
        // Objects inside the lists are not deleted one by one: they go with their list. The
        // enumeration read from the first attribute is a result of its own and is deleted
        // separately below.
        for (ObjectList *list : {elements, top, attributes, relations, related, byType})
            ObjectListDelete(list);
        if (enumeration)
            EnumerationDefinition_Delete(enumeration);
        for (BaseRelation *r : {parent, inverse}) {
            if (r)
                BaseRelation_Delete(r);
        }
        // elem1 and subTest stand for the same base element, but they came from two calls, so both
        // results are given back.
        for (BaseElement *e : {subTest, column, elem1}) {
            if (e)
                BaseElement_Delete(e);
        }
        if (base) {
            // Only the cached objects hold it now: it goes with our reference.
            EXPECT_TRUE(BaseStructure_Delete(base));
        }
    });
}

// A session's structure value over the fake driver's default model: the
// environment element "Plant" (shown from ODS version 4.09) without
// attributes, and "Test" whose reference names it.
class VarnekStructureValueAllocation : public VarnekWalkTest {};

// Only the call for the structure value runs under failing allocations. Service, factory and
// session are made before it and have to succeed in every round.
TEST_F(VarnekStructureValueAllocation, StructureValueOfASession)
{
    int made = 0;
    walk([&](int64_t n) {
        // The counter gives each round a service name of its own, "Values1", "Values2" and so on,
        // so that rounds do not meet under one name.
        const std::string name = "Values" + std::to_string(++made);
        Service *kernelService = fake_service(name.c_str(), nullptr);
        // Set before the factory and the session exist, so that the session sees version 4.09 from
        // its start. With it "Plant" is part of the value, which is why two elements are expected
        // below.
        ASSERT_TRUE(SRV_SetInfo(kernelService, "ODSVERSION", "4.09"));
        AoFactory *factory = AoFactory_Create(kernelService);
        ASSERT_NE(factory, nullptr);
        AoSession *session = AoFactory_NewSession(factory, "USER=a");
        ASSERT_NE(session, nullptr);
        // Forgets reports from making the session, so that expect_reported judges the walked call
        // alone.
        ERR_Reset();
        // The call's own result comes back through with_failure_at, so null is the sign of failure
        // and no separate flag is needed.
        ApplicationStructureValue *value =
            with_failure_at(n, [&] { return AoSession_GetApplicationStructureValue(session); });
        if (!value) {
            expect_reported();
        } else {
            ASSERT_NE(value->applElems, nullptr);
            EXPECT_EQ(value->applElems->count, 2);
            ASSERT_NE(value->applRels, nullptr);
            // Asserted and not just expected, because the next line reads the first entry.
            ASSERT_EQ(value->applRels->count, 1);
            EXPECT_EQ(std::string(value->applRels->sequence[0].arName), "plant");
            ApplicationStructureValueDelete(value);
        }
        // Taken down in the reverse order of making: the session came from the factory, and the
        // factory was made from the service.
        end_session(session);
        AoFactory_Delete(factory);
        SRV_Delete(kernelService);
    });
}

}  // namespace

}  // namespace alloc_failure_varnek_base_test
