// One kind of world for the API library's tests: a store made by
// odsqlite-init from a model text and an instance text, the registry of the
// case kept in the store's folder, and the client's objects opened on it as a
// client opens them (services, factories, sessions, element accesses), all
// given back when the case ends, in the order a client gives them back.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "platform/env.h"
#include "support/test_support.h"
#include "varnek/session/session_fixture.h"
#include "varnek_appl_elem_access.h"
#include "varnek_factory.h"
#include "varnek_service.h"
#include "varnek_session.h"

namespace ivtest {

// `Base` is the GoogleTest fixture class: testing::Test, or a
// testing::TestWithParam<> for parameterised cases.
template <class Base = testing::Test>
class StoreSessions : public Base {
protected:
    // The store of the model and instances given (by default the users and
    // groups of the session tests).
    explicit StoreSessions(const char *model = sessiontest::kModel, const char *instances = sessiontest::kInstances)
        : store_(model, instances)
    {
    }

    void SetUp() override
    {
        ERR_Reset();
        saved_ = std::make_unique<SavedEnv>(
            std::initializer_list<const char *>{"IVREL_REGISTRY_USER", "IVREL_REGISTRY_MACHINE"});
        plat::env_set("IVREL_REGISTRY_USER", (store_.dir / "user-registry").c_str());
        plat::env_set("IVREL_REGISTRY_MACHINE", (store_.dir / "machine-registry").c_str());
    }
    // Everything the fixture holds given back, then the system's
    // environment ended.  A fixture that holds more gives it back first and
    // then calls this.
    void TearDown() override
    {
        give_back();
        SysDestroyEnv();
    }

    // The element accesses, the sessions (closed first), the factories and
    // the services, given back as a client gives them back; for a fixture
    // that must give back something of its own after them (a root that lent
    // the sessions their driver) before its TearDown.
    void give_back()
    {
        for (ApplElemAccess *a : accesses_)
            ApplElemAccess_Delete(a);
        accesses_.clear();
        for (AoSession *s : sessions_) {
            AoSession_Close(s);
            AoSession_Delete(s);
        }
        sessions_.clear();
        for (AoFactory *f : factories_)
            AoFactory_Delete(f);
        factories_.clear();
        for (AoService *s : services_)
            AoService_Delete(s);
        services_.clear();
    }

    // A session of the catalog's service "Store", with the catalog's further
    // lines, logged in with `auth` ("USER=...,PASSWORD=..."); `threads` as for
    // StoreFixture::catalog.  The service, factory and session are kept until
    // the case ends (none after the reports).
    AoSession *open_session(const std::string &lines, const std::string &auth, bool threads = false)
    {
        AoService *service = AoService_Create(("INIFILE=" + store_.catalog(lines, threads).string()).c_str());
        EXPECT_NE(service, nullptr);
        if (!service)
            return nullptr;
        services_.push_back(service);
        AoFactory *factory = AoService_NewFactory(service, "Store", nullptr);
        EXPECT_NE(factory, nullptr);
        if (!factory)
            return nullptr;
        factories_.push_back(factory);
        AoSession *session = AoFactory_NewSession(factory, auth.c_str());
        EXPECT_NE(session, nullptr) << sessiontest::last_report().parameter;
        if (session)
            sessions_.push_back(session);
        return session;
    }

    sessiontest::StoreFixture store_;
    std::unique_ptr<SavedEnv> saved_;
    std::vector<AoService *> services_;
    std::vector<AoFactory *> factories_;
    std::vector<AoSession *> sessions_;
    std::vector<ApplElemAccess *> accesses_;
};

}  // namespace ivtest
