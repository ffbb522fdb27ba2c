// Running out of memory while a client reads an application element (its
// name, id and base element with the base structure's cache, the base
// attributes), finds and lists its attributes, creates and removes one in a
// transaction (asking the store whether the element has instances) and
// checks the structure, one allocation at a time.  Each call gives its full
// result, or its failure value with a report; everything a step got is
// given back (the sanitizer build checks leaks).
#include "kernel/alloc_failure/allocation_walk.h"
#include "kernel/alloc_failure/store_double_walk.h"

#include "internal/application_attribute.h"
#include "internal/application_element.h"
#include "internal/base_structure.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_instance_loading.h"
#include "ivrel_string_list.h"
#include "varnek_application_attribute.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"
#include "varnek_base_attribute.h"
#include "varnek_base_element.h"
#include "varnek_session.h"
#include "varnek_transaction.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace alloc_failure_varnek_element_test {

namespace {

using namespace ivtest::alloc_walk;
using ivtest::StoreDouble;

// Each round builds an environment with one element over the store double, fills in a session by
// hand and runs one chain of calls on them with allocation n failing. The chain stops at the first
// call that fails, so the results behind it stay null. The results are declared outside the chain,
// which lets the clean-up give back what the round got, however far it came. The attribute count
// must be the same at the end of every round, as the chain takes its new attribute away again or
// the abort undoes it.
class VarnekElementAllocationFailure : public ivtest::StoreDoubleWalk {};

TEST_F(VarnekElementAllocationFailure, GettersAttributesAndTheCheck)
{
    walk([&](int64_t n) {
        StoreDouble::reset();
        // Two stored instances, ids 7 and 8, stand ready for when the store is asked whether the
        // element has any.
        StoreDouble::rows = {{7, "first", 0, false}, {8, "second", 0, false}};
        StoreDouble::valueLists = true;
        AsamC *root = AC_Create(nullptr);
        Driver *driver = DRV_Create(StoreDouble::table());
        Environment *environment = ENV_Create("store", nullptr);
        BaseElem *base = BE_Create("AoTest");
        ASSERT_TRUE(root && driver && environment && base);
        ASSERT_TRUE(BE_SetId(base, 2) && BE_AddAttribute(base, ids_, TRUE) && BE_AddAttribute(base, names_, TRUE));
        ApplElem *tests = element("Test");
        ASSERT_TRUE(AE_SetBaseElem(tests, base));
        ASSERT_TRUE(ENV_AddApplElem(environment, tests));
        AE_SetDriver(tests, driver);
        AE_SetDriverSelection(tests, 0x80);  // the store fills value lists
        DetachObject(tests);
        // A report left over from the set-up would otherwise pass for the one a failed call has to
        // make.
        ERR_Reset();

        AoSession *session = varnek::AoSessions::create();
        ASSERT_NE(session, nullptr);
        session->envName = strdup("store");
        session->flags |= kSessionIgnoreSecurity;
        // The session gets references of its own to the root and the environment, because the
        // round gives back its own at the end.
        AC_IncreaseRef(root);
        session->root = root;
        ENV_IncreaseRef(environment);
        session->env = environment;

        // Null marks a step that was not reached; the clean-up below relies on it.
        ApplicationElement *element = nullptr;
        char *name = nullptr;
        T_LONGLONG *id = nullptr;
        BaseElement *baseObject = nullptr;
        ObjectList *baseAttributes = nullptr, *attributes = nullptr;
        StringList *names = nullptr;
        ApplicationAttribute *found = nullptr, *copy = nullptr, *made = nullptr;
        bool removed = false, checked = false;
        // The order counts: the structure needs its session before elements are asked for, and the
        // attribute is created only once the transaction is open. The structure goes straight into
        // the session, so the clean-up finds it there even when the next call fails.
        const bool done = with_failure_at(n, [&] {
            return (session->structure = ApplicationStructure_Create(environment)) &&
                   ApplicationStructure_SetSession(session->structure, session) &&
                   (element = ApplicationStructure_GetElementByIvrelApplElem(session->structure, tests)) &&
                   (name = ApplicationElement_GetName(element)) && (id = ApplicationElement_GetId(element)) &&
                   (baseObject = ApplicationElement_GetBaseElement(element)) &&
                   (baseAttributes = BaseElement_GetAttributes(baseObject, "*")) &&
                   (attributes = ApplicationElement_GetAttributes(element, "*")) &&
                   (names = ApplicationElement_ListAttributes(element, nullptr)) &&
                   (found = ApplicationElement_GetAttributeByName(element, "value")) &&
                   (copy = ApplicationAttribute_Copy(found)) && AoSession_StartTransaction(session) &&
                   (made = ApplicationElement_CreateAttribute(element)) &&
                   (removed = ApplicationElement_RemoveAttribute(element, made)) &&
                   (checked = ApplicationStructure_Check(session->structure));
        });
        if (!done) {
            expect_reported();
        } else {
            EXPECT_STREQ(name, "Test");
            EXPECT_EQ(id->low, AE_GetId(tests));
            EXPECT_EQ(baseObject->element, base);
            EXPECT_EQ(ObjectListGetCount(baseAttributes), 2);
            // Both listings ran before the new attribute was made, so they show the element's own
            // 4.
            EXPECT_EQ(ObjectListGetCount(attributes), 4);
            EXPECT_EQ(StringListGetCount(names), 4);
            // The copy is a second object for the same kernel attribute.
            EXPECT_EQ(copy->attribute, found->attribute);
            // Creating and removing cancel out: 4, then 5, then 4 again.
            EXPECT_EQ(AE_GetApplAttrCount(tests), 4);
        }
        // The log is there once the transaction has started. The chain never commits, so a round
        // that succeeds is aborted here as well.
        if (session->log)
            AoSession_AbortTransaction(session);
        EXPECT_EQ(AE_GetApplAttrCount(tests), 4);
        // The created attribute's object is still the caller's to delete, although the attribute
        // itself was removed from the element.
        for (ApplicationAttribute *a : {made, copy, found})
            if (a)
                ApplicationAttribute_Delete(a);
        StringListDelete(names);
        ObjectListDelete(attributes);
        ObjectListDelete(baseAttributes);
        if (baseObject)
            BaseElement_Delete(baseObject);
        free(id);
        free(name);
        if (element)
            ApplicationElement_Delete(element);
        // Session and structure point at each other; this link is cut before the session is
        // deleted. The structure has no delete of its own here.
        if (session->structure)
            ApplicationStructure_SetSession(session->structure, nullptr);
        AoSession_Delete(session);
        // The element lets go of the driver while the round still holds its reference to it.
        AE_SetDriver(tests, nullptr);
        releaseRef(tests);
        releaseRef(base);
        ENV_Delete(environment);
        releaseRef(driver);
        releaseRef(root);
        (void)removed;
        (void)checked;
    });
}

}  // namespace

}  // namespace alloc_failure_varnek_element_test
