// Running out of memory while the API library makes a factory, opens
// sessions through it (the authentication pairs, the connect and open of the
// service, the session with its application structure), a co-session and
// copies, one allocation at a time.  The whole road either succeeds or stops
// at a step that fails with a report; everything made is then given back
// (the sanitizer build's leak check sees it), the last factory disconnecting
// the service.
#include "kernel/alloc_failure/allocation_walk.h"
#include "varnek_walk_fixture.h"

#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_asamc.h"
#include "ivrel_error.h"
#include "ivrel_service.h"
#include "support/driver_test_support.h"
#include "support/test_support.h"
#include "varnek_application_structure.h"
#include "varnek_factory.h"
#include "varnek_session.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace alloc_failure_varnek_session_test {

namespace {

using namespace ivtest::alloc_walk;

class VarnekSessionAllocation : public VarnekWalkTest {
protected:
    // A service of the fake driver with a one-element model and no user
    // element: its sessions ignore security.
    Service *service() { return fake_service("Sessions", "root"); }
};

TEST_F(VarnekSessionAllocation, FactorySessionsCoSessionAndCopies)
{
    walk([&](int64_t n) {
        Service *kernelService = service();
        AoFactory *factory = nullptr, *factoryCopy = nullptr;
        AoSession *session = nullptr, *co = nullptr, *sessionCopy = nullptr;
        ApplicationStructure *structureCopy = nullptr;
        char *name = nullptr, *version = nullptr;
        const bool done = with_failure_at(n, [&] {
            return (factory = AoFactory_Create(kernelService)) &&
                   (session = AoFactory_NewSession(factory, "USER=a,PASSWORD=b,CREATE_COSESSION_ALLOWED=TRUE,X=1")) &&
                   (co = AoSession_CreateCoSession(session)) && (factoryCopy = AoFactory_Copy(factory)) &&
                   (sessionCopy = AoSession_Copy(session)) &&
                   (structureCopy = ApplicationStructure_Copy(session->structure)) &&
                   (name = AoFactory_GetName(factory)) && (version = AoFactory_GetInterfaceVersion(factory));
        });
        if (!done) {
            expect_reported();
        } else {
            EXPECT_STREQ(name, "Sessions");
            EXPECT_STREQ(version, "4.1");
            EXPECT_STREQ(co->user, "a");
        }
        free(name);
        free(version);
        if (structureCopy)
            ApplicationStructure_Delete(structureCopy);
        if (sessionCopy)
            AoSession_Delete(sessionCopy);
        end_session(co);
        end_session(session);
        if (factoryCopy)
            AoFactory_Delete(factoryCopy);
        if (factory)
            AoFactory_Delete(factory);
        SRV_Delete(kernelService);
    });
}

}  // namespace

}  // namespace alloc_failure_varnek_session_test
