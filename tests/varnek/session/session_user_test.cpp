// The instance of a session's user, as a client asks for it: found in the
// user element by the exact user name, missing when the model has no user
// element or no user of that name; and the session's structure, whose element objects the user's
// instance keeps alive, still torn down when the session ends.
#include <string>
#include <vector>

#include "internal/application_element.h"
#include "internal/instance_element.h"
#include "ivrel_appl_elem.h"
#include "ivrel_identifier.h"
#include "ivrel_inst_elem.h"
#include "ivrel_user_group.h"
#include "session_fixture.h"
#include "varnek_application_element.h"
#include "varnek_instance_element.h"

namespace session_user_test {

namespace {

using namespace sessiontest;

// A model without a user element.
constexpr const char *kNoUsers = R"(
element Environment base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element Test base AoTest id 5 table TEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50
)";

constexpr const char *kNoUserInstances = R"(
instances Environment
  row 1 name=sessions
instances Test
  row 1 name=first
)";

// Sessions of one store, each ended as its client ends it.
class SessionUser : public testing::Test {
protected:
    explicit SessionUser(StoreFixture *store = nullptr) : store_(store ? store : &own_) {}

    void TearDown() override
    {
        for (AoSession *session : sessions_)
            end_session(session);
        if (factory_)
            AoFactory_Delete(factory_);
    }

    AoSession *open(const std::string &auth, const std::string &lines = "")
    {
        if (!factory_)
            factory_ = store_->factory(store_->catalog(lines));
        AoSession *session = factory_ ? AoFactory_NewSession(factory_, auth.c_str()) : nullptr;
        if (session)
            sessions_.push_back(session);
        return session;
    }

    StoreFixture own_;
    StoreFixture *store_;
    AoFactory *factory_ = nullptr;
    std::vector<AoSession *> sessions_;
};

struct Found {
    std::string name;
    int64_t id;
};

// The name and id of the user's kernel instance.
Found found(InstanceElement *user)
{
    InstElem *instance = InstanceElement_GetAoInstElem(user);
    Found f{"", 0};
    if (instance) {
        const char *name = IE_GetName(instance);
        f.name = name ? name : "";
        const T_LONGLONG id = IE_GetId(instance);
        f.id = AO_IdToLongLong(LongLongToAO_Id(id.low, id.high));
        releaseRef(instance);
    }
    return f;
}

TEST_F(SessionUser, GivesTheInstanceOfTheSessionsUser)
{
    struct Case {
        const char *auth;
        const char *name;
        int64_t id;
    };
    const Case cases[] = {
        {"USER=alice,PASSWORD=wonderland", "alice", 1},  // a normal user (staff)
        {"USER=bob,PASSWORD=hunter2", "bob", 2},
        {"USER=root,PASSWORD=toor", "root", 3},  // a superuser: no group
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.auth);
        AoSession *session = open(c.auth);
        ASSERT_NE(session, nullptr);
        InstanceElement *user = AoSession_GetUser(session);
        ASSERT_NE(user, nullptr);
        const Found f = found(user);
        EXPECT_EQ(f.name, c.name);
        EXPECT_EQ(f.id, c.id);
        // Bound to the structure's own object for the user element.
        ASSERT_NE(user->element, nullptr);
        EXPECT_EQ(user->element->structure, session->structure);
        EXPECT_EQ(AE_GetBeId(user->element->element), 34);
        EXPECT_TRUE(InstanceElement_Print(user));
        EXPECT_TRUE(InstanceElement_Delete(user));
    }
}

TEST_F(SessionUser, StructureKeepsOneBoundElementObjectPerKernelElement)
{
    AoSession *session = open("USER=alice,PASSWORD=wonderland");
    ASSERT_NE(session, nullptr);
    ApplicationStructure *structure = AoSession_GetApplicationStructure(session);
    ASSERT_NE(structure, nullptr);
    ObjectList *kernels = ENV_ListApplElems(session->env);
    ASSERT_NE(kernels, nullptr);
    ObjectList *objects = COL_GetObjectList(structure->elements, 0, -1);
    ASSERT_NE(objects, nullptr);
    ASSERT_EQ(objects->count, kernels->count);
    for (int32_t i = 0; i < objects->count; ++i) {
        auto *object = static_cast<ApplicationElement *>(objects->objects[i]);
        EXPECT_EQ(object->element, kernels->objects[i]);
        EXPECT_EQ(object->structure, structure);
    }
    // The session's reference, the caller's and one per element, relation
    // and enumeration object.
    const int32_t others =
        COL_GetCount(structure->relations) + (structure->enumerations ? COL_GetCount(structure->enumerations) : 0);
    EXPECT_EQ(structure->header.refCount, 2 + kernels->count + others);
    ObjectListDelete(objects);
    ObjectListDelete(kernels);
    ApplicationStructure_Delete(structure);
}

TEST_F(SessionUser, AnUnknownUserHasNoInstance)
{
    AoSession *session = open("USER=nobody", "IGNORE_SECURITY = yes\n");
    ASSERT_NE(session, nullptr);
    ERR_Reset();
    EXPECT_EQ(AoSession_GetUser(session), nullptr);
    EXPECT_EQ(last_report().code, AO_NOT_FOUND);
    EXPECT_EQ(last_report().parameter, "nobody as instance at AE User.");
    EXPECT_EQ(AoSession_GetUser(nullptr), nullptr);
    EXPECT_EQ(last_report().code, AO_NO_OBJECT);
    EXPECT_EQ(last_report().parameter, "AoSession");
}

TEST_F(SessionUser, TheUsersInstanceOutlivesTheSessionButNotItsStructure)
{
    AoSession *session = open("USER=alice,PASSWORD=wonderland");
    ASSERT_NE(session, nullptr);
    InstanceElement *user = AoSession_GetUser(session);
    ASSERT_NE(user, nullptr);
    ApplicationElement *element = user->element;
    ASSERT_NE(element, nullptr);
    sessions_.clear();
    end_session(session);
    // The structure went with the session, its wrappers unbound; the
    // element object lives on in the client's instance.
    EXPECT_EQ(element->structure, nullptr);
    EXPECT_EQ(found(user).name, "alice");
    EXPECT_TRUE(InstanceElement_Delete(user));
}

TEST_F(SessionUser, EndingASessionUnclosedGivesBackItsUsersGroup)
{
    AoSession *session = open("USER=alice,PASSWORD=wonderland");
    ASSERT_NE(session, nullptr);
    UserGroup *group = AoSession_GetUserGroup(session);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group, session->group);
    EXPECT_EQ(reinterpret_cast<ObjectHeader *>(group)->refCount, 2);  // the session's and ours
    sessions_.clear();
    end_session(session);
    EXPECT_EQ(reinterpret_cast<ObjectHeader *>(group)->refCount, 1);
    UG_Delete(group);
}

class SessionWithoutUsers : public SessionUser {
protected:
    SessionWithoutUsers() : SessionUser(&bare_) {}
    StoreFixture bare_{kNoUsers, kNoUserInstances};
};

TEST_F(SessionWithoutUsers, HasNoUserInstance)
{
    AoSession *session = open("USER=alice", "IGNORE_SECURITY = yes\n");
    ASSERT_NE(session, nullptr);
    ERR_Reset();
    EXPECT_EQ(AoSession_GetUser(session), nullptr);
    EXPECT_EQ(last_report().code, AO_NOT_FOUND);
    EXPECT_TRUE(ERR_isOccured());
}

}  // namespace

}  // namespace session_user_test
