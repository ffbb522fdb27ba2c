// Running out of memory while a structure wraps the elements of its
// environment, and while a session finds its user's instance through the
// user element, one allocation at a time.  Each call gives its full result,
// or its failure value with a report; everything a step got is given back
// (the sanitizer build checks leaks).
#include "kernel/alloc_failure/allocation_walk.h"
#include "kernel/alloc_failure/store_double_walk.h"

#include "internal/application_element.h"
#include "internal/instance_element.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_base_model.h"
#include "ivrel_driver.h"
#include "ivrel_asamc.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"
#include "varnek_instance_element.h"
#include "varnek_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace alloc_failure_varnek_user_test {

namespace {

using namespace ivtest::alloc_walk;
using ivtest::StoreDouble;

class VarnekUserAllocationFailure : public ivtest::StoreDoubleWalk {};

TEST_F(VarnekUserAllocationFailure, StructureElementsAndTheSessionsUser)
{
    walk([&](int64_t n) {
        StoreDouble::reset();
        // The double leaves the name selection to the store it stands for:
        // one user only (the selection is tested over the SQLite store).
        StoreDouble::rows = {{7, "alice", 0, false}};
        AsamC *root = AC_Create(nullptr);
        Driver *driver = DRV_Create(StoreDouble::table());
        Environment *environment = ENV_Create("store", nullptr);
        BaseElem *base = BE_Create("AoUser");
        ASSERT_TRUE(root && driver && environment && base);
        ApplElem *users = element("User");
        ASSERT_TRUE(AE_SetBaseElem(users, base));
        ASSERT_TRUE(ENV_AddApplElem(environment, users));
        AE_SetDriver(users, driver);
        ERR_Reset();

        // A session on the environment, its security ignored.
        AoSession *session = varnek::AoSessions::create();
        ASSERT_NE(session, nullptr);
        session->user = strdup("alice");
        session->envName = strdup("store");
        session->flags |= kSessionIgnoreSecurity;
        ENV_IncreaseRef(environment);
        session->env = environment;

        InstanceElement *user = nullptr, *copy = nullptr;
        ApplicationElement *elementCopy = nullptr;
        const bool done = with_failure_at(n, [&] {
            return (session->structure = ApplicationStructure_Create(environment)) &&
                   ApplicationStructure_SetSession(session->structure, session) &&
                   (user = AoSession_GetUser(session)) && (copy = InstanceElement_Copy(user)) &&
                   (elementCopy = ApplicationElement_Copy(user->element));
        });
        if (!done) {
            expect_reported();
        } else {
            EXPECT_STREQ(user->name, "alice");
            EXPECT_EQ(user->id.low, 7u);
            EXPECT_EQ(COL_GetCount(session->structure->elements), 1);
            EXPECT_EQ(copy->element, user->element);
            EXPECT_EQ(elementCopy->element, users);
        }
        if (elementCopy)
            ApplicationElement_Delete(elementCopy);
        if (copy)
            InstanceElement_Delete(copy);
        if (user)
            InstanceElement_Delete(user);
        if (session->structure)
            ApplicationStructure_SetSession(session->structure, nullptr);
        AoSession_Delete(session);
        AE_SetDriver(users, nullptr);
        releaseRef(users);
        releaseRef(base);
        ENV_Delete(environment);
        releaseRef(driver);
        releaseRef(root);
    });
}

}  // namespace

}  // namespace alloc_failure_varnek_user_test
