// Running out of memory in the session's instance access, base structure and
// user group, one allocation at a time: each call runs with its first,
// second, ... allocation failing until it runs with none failing.  A call
// gives its full result, or its failure value with a report; the user group
// of a session whose loading fails is never "no restriction", whatever
// allocation fails; everything a step got is given back (the sanitizer build
// checks leaks).
#include "kernel/alloc_failure/allocation_walk.h"

#include "internal/appl_elem_access.h"
#include "internal/base_structure.h"
#include "internal/session.h"

#include "ivrel_asamc.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_stream.h"
#include "ivrel_user_group.h"
#include "varnek_appl_elem_access.h"
#include "varnek_base_structure.h"
#include "varnek_session.h"

#include <gtest/gtest.h>

namespace alloc_failure_varnek_session_security_test {

namespace {

using namespace ivtest::alloc_walk;

TEST(VarnekSessionSecurityAllocationFailure, AccessAndBaseStructure)
{
    AsamC *root = AC_Create(nullptr);
    ASSERT_NE(root, nullptr);
    AoSession *session = varnek::AoSessions::create();
    ASSERT_NE(session, nullptr);
    walk([&](int64_t n) {
        ApplElemAccess *access = with_failure_at(n, [] { return ApplElemAccess_Create(nullptr); });
        if (!access) {
            expect_reported();
        } else {
            EXPECT_TRUE(ApplElemAccess_SetSession(access, session));
            ApplElemAccess *copy = with_failure_at(n, [&] { return ApplElemAccess_Copy(access); });
            if (copy)
                EXPECT_EQ(copy->session, session);
            else
                expect_reported();
            if (copy)
                ApplElemAccess_Delete(copy);
            EXPECT_TRUE(ApplElemAccess_SetSession(access, nullptr));
            ApplElemAccess_Delete(access);
        }
        EXPECT_EQ(varnek::AoSessions::count(session), 1);

        BaseStructure *base = with_failure_at(n, [&] { return BaseStructure_Create(root); });
        if (!base) {
            expect_reported();
        } else {
            BaseStructure_ReportEnv(base, TRUE);
            BaseStructure *copy = with_failure_at(n, [&] { return BaseStructure_Copy(base); });
            if (copy)
                EXPECT_TRUE(copy->reportEnv);
            else
                expect_reported();
            if (copy)
                BaseStructure_Delete(copy);
            BaseStructure_Delete(base);
        }
    });
    AoSession_Delete(session);
    AC_Delete(root);
}

// A session whose security is on and that has no user: every request
// fails its loading and gets a group of the placeholder alone.
TEST(VarnekSessionSecurityAllocationFailure, UserGroupOfAFailedLoadingIsNeverNone)
{
    AoSession *session = varnek::AoSessions::create();
    ASSERT_NE(session, nullptr);
    walk([&](int64_t n) {
        UserGroup *group = with_failure_at(n, [&] { return AoSession_GetUserGroup(session); });
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(session->group, nullptr);
        EXPECT_EQ(session->flags & kSessionLoggedIn, 0u);
        LongStream *ids = UG_GetUserGroups(group);
        if (ids) {
            ASSERT_EQ(ids->count, 1);
            EXPECT_EQ(ids->stream[0], -1);
        }
        LongStreamDelete(ids);
        UG_Delete(group);
    });
    AoSession_Delete(session);
}

}  // namespace

}  // namespace alloc_failure_varnek_session_security_test
