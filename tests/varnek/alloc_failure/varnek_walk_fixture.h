// What the allocation walks of the API library's session-level objects
// share: a root with the fake driver and its base elements, services of that
// driver whose sessions ignore security, and the end of a session that may
// still be bound to its structure.
#pragma once

#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_asamc.h"
#include "ivrel_error.h"
#include "ivrel_service.h"
#include "support/driver_test_support.h"
#include "support/test_support.h"
#include "varnek_application_structure.h"
#include "varnek_session.h"

#include <gtest/gtest.h>

namespace ivtest::alloc_walk {

// Gives a session back, unbinding its structure first (the two hold each
// other until the session closes).
inline void end_session(AoSession *session)
{
    if (!session)
        return;
    if (session->structure)
        ApplicationStructure_SetSession(session->structure, nullptr);
    AoSession_Delete(session);
}

class VarnekWalkTest : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        root_ = AC_Create(nullptr);
        ASSERT_NE(root_, nullptr);
        ASSERT_TRUE(ivtest::drivers::add_base_elements(root_));
        ASSERT_TRUE(AC_SetDriver(root_, &ivtest::drivers::kFake));
        ERR_Reset();
    }
    void TearDown() override { AC_Delete(root_); }

    // A service of the fake driver named `name`, single-threaded, ODS
    // version 4.1, opened for writing, whose sessions ignore security;
    // `model` names the driver's model (none: its default).
    Service *fake_service(const char *name, const char *model)
    {
        Service *made = SRV_Create(name, root_);
        EXPECT_NE(made, nullptr);
        EXPECT_TRUE(SRV_SetInfo(made, "DRIVER", "fake"));
        EXPECT_TRUE(SRV_SetInfo(made, "RUN_SINGLETHREADED", "yes"));
        if (model) {
            EXPECT_TRUE(SRV_SetInfo(made, "MODEL", model));
        }
        EXPECT_TRUE(SRV_SetInfo(made, "IGNORE_SECURITY", "yes"));
        EXPECT_TRUE(SRV_SetInfo(made, "ODSVERSION", "4.1"));
        EXPECT_TRUE(SRV_SetInfo(made, "OPENMODE", "w"));
        return made;
    }

    AsamC *root_ = nullptr;
};

}  // namespace ivtest::alloc_walk
