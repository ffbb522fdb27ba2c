// Running out of memory while a client reads a relation, changes it inside
// a transaction and asks for an element's relations and related elements,
// one allocation at a time.  Each call gives its full result, or its failure
// value with a report; whatever a failed step changed is either in the log
// or taken back, so that the abort always gives the model back as it was.
#include "kernel/alloc_failure/allocation_walk.h"
#include "varnek_walk_fixture.h"

#include "internal/application_element.h"
#include "internal/relation.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_ref.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_object_list.h"
#include "ivrel_service.h"
#include "ivrel_string_list.h"
#include "varnek_application_element.h"
#include "varnek_application_relation.h"
#include "varnek_application_structure.h"
#include "varnek_factory.h"
#include "varnek_session.h"
#include "varnek_transaction.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace alloc_failure_varnek_relation_test {

namespace {

using namespace ivtest::alloc_walk;

// The reference's name, holder and target as one text.
std::string shape_of(ApplRef *reference)
{
    // The attribute, holder and target are counted references that this function gives back before
    // it returns. A null one is tolerated and shows as "-", and a null range as -1..-1, so a
    // half-changed reference gives a different text instead of a crash.
    ApplAttr *attribute = AR_GetApplAttr(reference);
    ApplElem *holder = attribute ? AA_GetApplElem(attribute) : nullptr;
    ApplElem *target = AR_GetTargetApplElem(reference);
    const RelationRange *range = AR_GetRelationRange(reference);
    const char *name = AR_GetName(reference, TRUE);
    // The names are copied into the string while holder and target are still held; the releases
    // must stay below this statement.
    std::string text = std::string(name ? name : "-") + " " + (holder ? AE_GetName(holder, TRUE) : "-") + " -> " +
                       (target ? AE_GetName(target, TRUE) : "-") + " " + std::to_string(range ? range->minimum : -1) +
                       ".." + std::to_string(range ? range->maximum : -1);
    if (holder)
        releaseRef(holder);
    if (target)
        releaseRef(target);
    if (attribute)
        releaseRef(attribute);
    return text;
}

class VarnekRelationAllocation : public VarnekWalkTest {};

// The default model of the test driver: "Plant" and "Test", whose reference
// "plant" to "Plant" has no inverse reference.
TEST_F(VarnekRelationAllocation, GettersSettersAndRelatedElements)
{
    // Numbers the services, so that each round works on a name of its own: "Relations1",
    // "Relations2" and so on.
    int made = 0;
    // The service, factory, session and wrappers are made outside with_failure_at, so a shortage
    // can only hit the calls under test. The ASSERT macros return from this lambda alone, which
    // ends the round and not the test.
    walk([&](int64_t n) {
        Service *kernelService = fake_service(("Relations" + std::to_string(++made)).c_str(), nullptr);
        AoFactory *factory = AoFactory_Create(kernelService);
        ASSERT_NE(factory, nullptr);
        AoSession *session = AoFactory_NewSession(factory, "USER=a");
        ASSERT_NE(session, nullptr);
        ApplicationStructure *structure = session->structure;
        ApplicationElement *test = ApplicationStructure_GetElementByName(structure, "Test");
        ApplicationElement *plant = ApplicationStructure_GetElementByName(structure, "Plant");
        ASSERT_TRUE(test && plant);
        ObjectList *own = ApplicationElement_GetAllRelations(test);
        ASSERT_TRUE(own && own->count == 1);
        // Both relation and reference are borrowed: the wrapper from own, the reference from the
        // wrapper. That is why own is deleted only after the last shape_of(reference).
        auto *relation = static_cast<ApplicationRelation *>(own->objects[0]);
        ApplRef *reference = relation->reference;
        const std::string before = shape_of(reference);
        ASSERT_TRUE(AoSession_StartTransaction(session));
        // Clears what the setup may have left, so that an error found after the chain comes from
        // the chain.
        ERR_Reset();

        // Each result starts as null because the chain can stop at any step, and the clean-up
        // below runs either way.
        char *name = nullptr, *inverseName = nullptr;
        ApplicationElement *first = nullptr, *second = nullptr;
        ApplicationRelation *inverse = nullptr;
        ObjectList *relations = nullptr, *typed = nullptr, *byBase = nullptr, *related = nullptr, *byShip = nullptr;
        StringList *names = nullptr, *shipNames = nullptr;
        const RelationRange range{1, 5};
        int step = 0;
        // The argument is evaluated before the counter goes up, and && stops at the first false,
        // so after a failure step is the 1-based number of the call that failed. If
        // ApplicationRelation_GetElem1 gives null, for example, step is 3.
        auto at = [&step](bool ok) {
            ++step;
            return ok;
        };
        const bool done = with_failure_at(n, [&] {
            // Getters come first, then the setters, then the queries on the changed model. The
            // order matters: ApplicationRelation_SetInverseRelationRange needs the inverse got
            // four steps earlier. A null counts as failure throughout, so the queries that may
            // find nothing, such as base name "nothing" or relationship 7, must still give a list,
            // even an empty one.
            return at(name = ApplicationRelation_GetRelationName(relation)) &&
                   at(inverseName = ApplicationRelation_GetInverseRelationName(relation)) &&
                   at(first = ApplicationRelation_GetElem1(relation)) &&
                   at(second = ApplicationRelation_GetElem2(relation)) &&
                   at(ApplicationRelation_GetRelationRange(relation)) &&
                   at(inverse = ApplicationRelation_GetInverse(relation)) &&
                   at(ApplicationRelation_SetRelationName(relation, "site")) &&
                   at(ApplicationRelation_SetInverseRelationName(relation, "tests")) &&
                   at(ApplicationRelation_SetRelationRange(relation, &range)) &&
                   at(ApplicationRelation_SetInverseRelationRange(inverse, &range)) &&
                   at(ApplicationRelation_SetRelationship(relation, 2)) &&
                   at(ApplicationRelation_SetSourceElem(relation, plant)) &&
                   at(ApplicationRelation_SetTargetElem(relation, test)) &&
                   at(ApplicationRelation_SetElem1(relation, test)) &&
                   at(relations = ApplicationElement_GetAllRelations(test)) &&
                   at(typed = ApplicationElement_GetRelationsByType(test, 1)) &&
                   at(byBase = ApplicationElement_GetRelationsByBaseName(test, "nothing")) &&
                   at(related = ApplicationElement_GetAllRelatedElements(test)) &&
                   at(names = ApplicationElement_ListAllRelatedElements(test)) &&
                   at(byShip = ApplicationElement_GetRelatedElementsByRelationship(test, 7)) &&
                   at(shipNames = ApplicationElement_ListRelatedElementsByRelationship(test, 7));
        });
        // A failure must have both a report and an allocation that was really refused. Without the
        // second check, a call that fails for some other reason would pass as a shortage; the
        // message then names the step and the last error in hex.
        if (!done) {
            expect_reported();
            EXPECT_TRUE(ivtest::failing::hit()) << "step " << step << ": " << std::hex << ERR_GetLast();
        }
        ObjectListDelete(relations);
        ObjectListDelete(typed);
        ObjectListDelete(byBase);
        ObjectListDelete(related);
        ObjectListDelete(byShip);
        StringListDelete(names);
        StringListDelete(shipNames);
        if (inverse)
            ApplicationRelation_Delete(inverse);
        if (first)
            ApplicationElement_Delete(first);
        if (second)
            ApplicationElement_Delete(second);
        std::free(name);
        std::free(inverseName);

        // The abort runs after a full chain as well as after a broken one. In the full case it has
        // to undo the name "site", the range 1..5 and three moves of the ends, and the text from
        // shape_of would show any of these left over.
        EXPECT_TRUE(AoSession_AbortTransaction(session));
        EXPECT_EQ(shape_of(reference), before);
        // Given back from the inside out: the wrappers, then the session they came from, then its
        // factory, and last the service the factory was made on.
        ObjectListDelete(own);
        ApplicationElement_Delete(test);
        ApplicationElement_Delete(plant);
        end_session(session);
        AoFactory_Delete(factory);
        SRV_Delete(kernelService);
    });
}

// Moving a relation's source end takes its attribute out of one element
// and puts a new one into the other, each step logged: a step that runs out
// of memory takes the steps before it back, logged ones included, before
// the call reports, so that the model and the log are as they were.
TEST_F(VarnekRelationAllocation, AFailedMoveOfTheSourceEndLeavesModelAndLogAsTheyWere)
{
    // Declared outside the loop, so the second setter's rounds go on counting and never reuse a
    // service name of the first.
    int made = 0;
    // The same walk runs for both setters that can move the source end, first
    // ApplicationRelation_SetSourceElem, then ApplicationRelation_SetElem1, and the trace tells
    // which one a failed check belongs to.
    for (const bool elem1 : {false, true}) {
        SCOPED_TRACE(elem1 ? "ApplicationRelation_SetElem1" : "ApplicationRelation_SetSourceElem");
        int failedRounds = 0;
        walk([&](int64_t n) {
            Service *kernelService = fake_service(("SourceEnd" + std::to_string(++made)).c_str(), nullptr);
            AoFactory *factory = AoFactory_Create(kernelService);
            ASSERT_NE(factory, nullptr);
            AoSession *session = AoFactory_NewSession(factory, "USER=a");
            ASSERT_NE(session, nullptr);
            ApplicationStructure *structure = session->structure;
            ApplicationElement *test = ApplicationStructure_GetElementByName(structure, "Test");
            ApplicationElement *plant = ApplicationStructure_GetElementByName(structure, "Plant");
            ASSERT_TRUE(test && plant);
            ObjectList *own = ApplicationElement_GetAllRelations(test);
            ASSERT_TRUE(own && own->count == 1);
            auto *relation = static_cast<ApplicationRelation *>(own->objects[0]);
            ApplRef *reference = relation->reference;
            // Joins the element's attribute names, each followed by a blank, so attributes A and B
            // give "A B ". This shows an attribute lost from one element or left behind in the
            // other, which shape_of alone would miss. A null list gives an empty text.
            auto attributes = [](ApplicationElement *element) {
                ObjectList *list = AE_ListAttributes(element->element);
                std::string names;
                for (int32_t i = 0; list && i < list->count; ++i)
                    names += std::string(AA_GetName(static_cast<ApplAttr *>(list->objects[i]), TRUE)) + " ";
                ObjectListDelete(list);
                return names;
            };
            // The shape is kept apart from the longer text: a successful move is checked by the
            // shape alone, while a failed or aborted one must match the attribute lists of both
            // elements too.
            const std::string shape = shape_of(reference);
            const std::string before = shape + " | " + attributes(test) + "| " + attributes(plant);
            ASSERT_TRUE(AoSession_StartTransaction(session));
            // Only the one setter runs under the failing allocation, so every failed round is a
            // shortage inside the move itself.
            const bool done = with_failure_at(n, [&] {
                return elem1 ? ApplicationRelation_SetElem1(relation, plant) != FALSE
                             : ApplicationRelation_SetSourceElem(relation, plant) != FALSE;
            });
            // These checks must come before the abort. The call itself has to take its steps back;
            // after the abort, a leftover that the log could undo would no longer be seen.
            if (!done) {
                ++failedRounds;
                expect_reported();
                EXPECT_EQ(shape_of(reference) + " | " + attributes(test) + "| " + attributes(plant), before);
                // The transaction has just begun and this was its only change, so a log put back
                // as it was has its mark at 0.
                EXPECT_EQ(varnek::log_mark(session), 0);
            } else {
                EXPECT_NE(shape_of(reference), shape);  // the holder moved
                EXPECT_GT(varnek::log_mark(session), 0);
            }
            // After a failed move the log is empty and the abort must still succeed; after a
            // completed move it has to bring the attribute back to its first holder.
            EXPECT_TRUE(AoSession_AbortTransaction(session));
            EXPECT_EQ(shape_of(reference) + " | " + attributes(test) + "| " + attributes(plant), before);
            ObjectListDelete(own);
            ApplicationElement_Delete(test);
            ApplicationElement_Delete(plant);
            end_session(session);
            AoFactory_Delete(factory);
            SRV_Delete(kernelService);
        });
        EXPECT_GT(failedRounds, 0);  // the walk reached the move
    }
}

}  // namespace

}  // namespace alloc_failure_varnek_relation_test
