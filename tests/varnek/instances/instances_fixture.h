// What the instance tests share: a store made by odsqlite-init with users,
// groups and instances whose ids reach above 2^32, and a session of alice
// opened on it as a client opens one, with or without instance pools.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../session/session_fixture.h"
#include "internal/application_element.h"
#include "internal/instance_element.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_env_lookup.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "support/store_sessions.h"
#include "support/test_support.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"
#include "varnek_instance_element.h"
#include "varnek_instance_element_iterator.h"
#include "varnek_session.h"

namespace instancetest {

using sessiontest::last_report;
using sessiontest::taken;

// Ids 4294967297 and 4294967298 share their low words with 1 and 2.
inline constexpr const char *kModel = R"(
element Environment base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element User base AoUser id 2 table USERS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute password type string base password length 64
element Group base AoUserGroup id 3 table GROUPS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute superuser type short base superuser_flag
  reference users to User base users inverse groups range 0 -1
element Test base AoTest id 5 table TEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element Step base AoSubTest id 6 table STEP
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference parent to Test base parent_test inverse children range 1 1
element Secret base AoAny id 7 table SECRET security 1
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  acl 11 1
)";

// Row ids 4294967297 and 4294967298 are 2^32 + 1 and 2^32 + 2, so code that dropped the high word
// would find rows 1 and 2 instead. The name twin stands twice, under a high and a low id, while
// star*, a?c and the last name carry pattern and separator characters. Being a raw string, the
// text keeps both backslashes of the last name. alice is linked to group 10 alone; the acl line of
// Secret in kModel names group 11.
inline constexpr const char *kInstances = R"(
instances Environment
  row 1 name=instances
instances User
  row 1 name=alice password=4cecaff2b30bbe75ce7322109164cfb5
instances Group
  row 10 name=staff superuser=0
  row 11 name=admins superuser=0
  link users 10 1
instances Test
  row 1 name=first
  row 2 name=second
  row 4294967297 name=high
  row 4294967298 name=twin
  row 5 name=twin
  row 6 name=star*
  row 7 name=a?c
  row 8 name="x/y[z];v\\w"
instances Step
  row 7 name=step7 parent=1
  row 8 name=step8 parent=1
instances Secret
  row 1 name=hidden
)";

// The low word comes first in the braces. 4294967298 gives low 2 and high 1; the first cast keeps
// just the lower 32 bits, the shift brings down the rest.
inline constexpr T_LONGLONG id_of(uint64_t n)
{
    return T_LONGLONG{static_cast<uint32_t>(n), static_cast<uint32_t>(n >> 32)};
}

// Undoes id_of: high 1 and low 2 give 4294967298. The high word is widened before the shift, since
// shifting a 32-bit value by 32 is undefined.
inline uint64_t whole(const T_LONGLONG &id) { return (static_cast<uint64_t>(id.high) << 32) | id.low; }

// The references an object holds now.
inline int32_t references(void *object) { return static_cast<ObjectHeader *>(object)->refCount; }

// A session of alice over the store, with pools (the parameter) or without.
class InstancesStore : public ivtest::StoreSessions<testing::TestWithParam<bool>> {
protected:
    InstancesStore() : StoreSessions(kModel, kInstances) {}

    void SetUp() override
    {
        // The base set-up has to come first, because open() goes through the base's open_session.
        StoreSessions::SetUp();
        session_ = open(GetParam());
        // A fatal failure here ends SetUp and skips the test body, but TearDown still runs, with
        // structure_ left null.
        ASSERT_NE(session_, nullptr);
        structure_ = AoSession_GetApplicationStructure(session_);
        ASSERT_NE(structure_, nullptr);
    }
    void TearDown() override
    {
        // Null when SetUp stopped early. The structure's reference goes back before the base tears
        // down what it belongs to.
        if (structure_)
            ApplicationStructure_Delete(structure_);
        StoreSessions::TearDown();
    }

    AoSession *open(bool pool, const std::string &auth = "USER=alice,PASSWORD=wonderland")
    {
        // Without pools no setting line is written at all, so that run uses whatever the default
        // is rather than an explicit "no".
        const std::string lines = pool ? "VARNEK_USE_INSTANCE_POOL = yes\n" : "";
        return open_session(lines, auth);
    }

    // The element object of the named element (one reference, the test's).
    ApplicationElement *element(const char *name, ApplicationStructure *structure = nullptr)
    {
        // A test with a second session passes that session's structure; otherwise the lookup goes
        // to the one SetUp fetched.
        if (!structure)
            structure = structure_;
        // This reference to the kernel element serves just the lookup and is given back below, on
        // success and on failure of the second step alike.
        ApplElem *kernel = ENV_GetApplElemByName(structure->env, name);
        EXPECT_NE(kernel, nullptr) << name;
        // ASSERT macros cannot be used in a function that returns a value, so a failed lookup is
        // recorded and the result stays null. Callers have to check it before use.
        ApplicationElement *object =
            kernel ? ApplicationStructure_GetElementByIvrelApplElem(structure, kernel) : nullptr;
        if (kernel)
            releaseRef(kernel);
        EXPECT_NE(object, nullptr) << name;
        return object;
    }

    bool pool() const { return GetParam(); }

    AoSession *session_ = nullptr;
    ApplicationStructure *structure_ = nullptr;
};

}  // namespace instancetest
