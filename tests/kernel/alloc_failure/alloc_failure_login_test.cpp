// Running out of memory while a user logs in, while id lists are checked,
// while a new instance gets its list and while the group ids become SQL
// text, one allocation at a time.  A login either succeeds with exactly the
// user's groups or is refused with a report: never more groups, never a
// superuser by accident.  Everything a step got is given back.
#include "allocation_walk.h"

#include "ivrel_access_control.h"
#include "ivrel_access_keys.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_initial_rights.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_keycode.h"
#include "ivrel_object.h"
#include "ivrel_rights_checks.h"
#include "ivrel_service.h"
#include "ivrel_sql.h"
#include "ivrel_stream.h"
#include "ivrel_user_group.h"
#include "ivrel_value_compare.h"
#include "platform/env.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace alloc_failure_login_test {

namespace {

using namespace ivtest::alloc_walk;

// Takes no reference on the group but owns the stream it asks for and deletes it. A null group
// gives an empty vector, so comparing a missing group with an expected list fails as a plain
// mismatch.
std::vector<int32_t> ids_of(UserGroup *group)
{
    LongStream *stream = group ? UG_GetUserGroups(group) : nullptr;
    std::vector<int32_t> ids;
    if (stream)
        ids.assign(stream->stream, stream->stream + stream->count);
    LongStreamDelete(stream);
    return ids;
}

// An environment on the shipped base model with a user element (alice,
// password "wonderland" stored as its digest) and a group element whose
// instances 7 and 9 name alice through their reference "user", and 8 names
// nobody; group 9 has the superuser flag 0.
class LoginAllocationFailure : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        // The instances live in memory only: the login keeps what is pooled.
        SetInstanceCache(TRUE);
        const std::string catalog = ivtest::shipped_model_catalog(dir_);
        root_ = AC_Create(catalog.c_str());
        ASSERT_NE(root_, nullptr);
        service_ = SRV_Create("svc", root_);
        env_ = ENV_Create("Provisional", service_);
        ASSERT_NE(env_, nullptr);
        users_ = element("Users", "AoUser");
        attribute(users_, "Id", "id", DT_LONGLONG);
        attribute(users_, "Name", "name", DT_STRING);
        attribute(users_, "Password", "password", DT_STRING);
        groups_ = element("Groups", "AoUserGroup");
        attribute(groups_, "Id", "id", DT_LONGLONG);
        attribute(groups_, "Name", "name", DT_STRING);
        attribute(groups_, "Superuser", "superuser_flag", DT_SHORT);
        // The fourth attribute of the groups, hence position 3 when the instances are filled
        // below. It has no base attribute; the link to the users comes from the reference set on
        // it.
        ApplAttr *user = attribute(groups_, "user", nullptr, DT_LONGLONG);
        ApplRef *reference = AR_Create("user", "Users");
        AR_SetTargetApplElem(reference, users_);
        ASSERT_TRUE(AA_SetReference(user, reference));
        releaseRef(reference);

        alice_ = instance(users_, 1, "alice");
        // Position 2 is "Password", the third attribute added to the users.
        set_text(alice_, 2, "4cecaff2b30bbe75ce7322109164cfb5");
        // Group 8 leaves its "user" attribute unset, so a login that lists 8 has taken a group
        // that does not name alice.
        for (int64_t id : {7, 8, 9}) {
            InstElem *group = instance(groups_, id, ("g" + std::to_string(id)).c_str());
            // The value is read through an untyped pointer, so the variable needs the width of the
            // attribute: int16_t for DT_SHORT here, int64_t for the DT_LONGLONG reference below.
            const int16_t flag = 0;
            set(group, 2, &flag);
            if (id != 8) {
                const int64_t alice = 1;
                set(group, 3, &alice);
            }
            releaseRef(group);
        }
        // The test starts without any report left over from building the model.
        ERR_Reset();
    }
    // Releases what SetUp kept, in reverse order of creation. The elements are missing here
    // because element() has already given up its references to them.
    void TearDown() override
    {
        SetInstanceCache(cache_);
        releaseRef(alice_);
        releaseRef(env_);
        releaseRef(service_);
        releaseRef(root_);
    }

    // The returned pointer is borrowed: the creating reference is released once the environment
    // has the element, so it is good only as long as env_ is.
    ApplElem *element(const char *name, const char *baseName)
    {
        BaseElem *base = AC_GetBaseElemByName(root_, baseName);
        ApplElem *e = AE_Create(name, base);
        releaseRef(base);
        EXPECT_TRUE(ENV_AddApplElem(env_, e));
        releaseRef(e);
        return e;
    }
    // Appends the attribute and returns a borrowed pointer. The order of the calls fixes the
    // positions that instance() and set() use; a null baseName makes an attribute without a base
    // attribute.
    ApplAttr *attribute(ApplElem *e, const char *name, const char *baseName, DataType type)
    {
        BaseElem *base = AE_GetBaseElem(e);
        BaseAttr *baseAttr = baseName ? BE_GetBaseAttrByName(base, baseName, 1) : nullptr;
        releaseRef(base);
        ApplAttr *a = AA_Create(name, baseAttr);
        releaseRef(baseAttr);
        EXPECT_TRUE(AA_SetDataType(a, type));
        EXPECT_TRUE(AE_AddAttribute(e, a, TRUE));
        releaseRef(a);
        return a;
    }
    // A stored instance in the element's pool, with a reference for the
    // caller.
    static InstElem *instance(ApplElem *e, int64_t id, const char *name)
    {
        // One instance attribute is made for each attribute of the element, in the same order, so
        // positions agree between the two. All attributes of an element must therefore be added
        // before its first instance is made, with the id at 0 and the name at 1.
        InstElem *made = IE_Create(e);
        const int32_t count = AE_GetApplAttrCount(e);
        for (int32_t i = 0; i < count; ++i) {
            ApplAttr *a = AE_GetApplAttrByPos(e, i);
            InstAttr *attribute = IA_Create(nullptr, a);
            releaseRef(a);
            EXPECT_TRUE(IE_AddAttribute(made, attribute, TRUE));
            releaseRef(attribute);
        }
        set(made, 0, &id);
        set_text(made, 1, name);
        IE_SetName(made, name);
        IE_SetNew(made, FALSE);
        EXPECT_TRUE(AE_AddInstElem(e, made, TRUE));
        return made;
    }
    // The value must point to data of the attribute's own type, as nothing here checks it; for a
    // string it is the text itself, not the address of a pointer to it.
    static void set(InstElem *instance, int32_t position, const void *value)
    {
        InstAttr *attribute = IE_GetInstAttrByPos(instance, position);
        EXPECT_TRUE(IA_SetValue(attribute, value));
        releaseRef(attribute);
    }
    static void set_text(InstElem *instance, int32_t position, const char *text) { set(instance, position, text); }

    // Initialised when the fixture is constructed, before SetUp turns the cache on, so TearDown
    // can put the earlier setting back.
    const ivbool cache_ = GetInstanceCache();
    ivtest::TempDir dir_{"ivrel-login-walk"};
    ivtest::SavedEnv saved_{"IVREL_REGISTRY_USER", "IVREL_REGISTRY_MACHINE"};
    AsamC *root_ = nullptr;
    Service *service_ = nullptr;
    Environment *env_ = nullptr;
    ApplElem *users_ = nullptr;
    ApplElem *groups_ = nullptr;
    InstElem *alice_ = nullptr;
};

TEST_F(LoginAllocationFailure, LoginGivesTheUsersGroupsOrIsRefused)
{
    // A login without failures comes first: it shows that the model is sound and that 7 and 9 are
    // the right answer.
    ASSERT_TRUE(ENV_CheckUser(env_, "alice", "wonderland")) << ivtest::last_report();
    ASSERT_TRUE(ENV_LoadSecurityInfo(env_, "alice", "wonderland")) << ivtest::last_report();
    UserGroup *loaded = ENV_GetUserGroupObject(env_);
    ASSERT_EQ(ids_of(loaded), (std::vector<int32_t>{7, 9}));
    releaseRef(loaded);
    walk([&](int64_t n) {
        if (!with_failure_at(n, [&] { return ENV_CheckUser(env_, "alice", "wonderland"); }))
            expect_reported();
        // The stored digest offered as the password must be refused whichever allocation fails. No
        // report is demanded, since refusal is also the right answer when nothing fails.
        EXPECT_FALSE(
            with_failure_at(n, [&] { return ENV_CheckUser(env_, "alice", "4cecaff2b30bbe75ce7322109164cfb5"); }));
        const ivbool in = with_failure_at(n, [&] { return ENV_LoadSecurityInfo(env_, "alice", "wonderland"); });
        // Fetched outside the failing call, so that only the login itself meets the failure.
        UserGroup *group = ENV_GetUserGroupObject(env_);
        if (in) {
            EXPECT_EQ(ids_of(group), (std::vector<int32_t>{7, 9}));
        } else {
            expect_reported();
            // An earlier login has already loaded 7 and 9, so this also checks that a refused
            // login does not leave the previous groups in place.
            EXPECT_EQ(group, nullptr);
        }
        releaseRef(group);
    });
}

TEST_F(LoginAllocationFailure, IdListsNewListsAndSqlText)
{
    // The user belongs to 7 and 9 but not to 8, so 9 must drop out of the id list for want of an
    // access list, not for want of membership.
    UserGroup *user = UG_Create(2);
    UG_Add(user, 7, 0);
    UG_Add(user, 9, 0);
    AE_SetSecurityLevel(groups_, 2);
    // Group 7 may read itself; 8 and 9 have no list.
    AccessControlList *list = ACL_Create();
    // The key is for group 7 with right 1, the same right that UG_CheckIdList is asked for below.
    ACL_AppendEntry(list, AccessControlListEntryCreate(0, 0, 0, KeycodeGet(7, 0, 1)));
    InstElem *seven = AE_GetInstElemById(groups_, T_LONGLONG{7, 0});
    IE_SetAccessControlList(seven, list);
    releaseRef(list);
    releaseRef(seven);
    InitialRightSequence *rights = InitialRightSequenceCreate(1);
    // One entry, for group 7, so a new instance that gets its list must end up with exactly one
    // entry.
    const InitialRightEntry entry{7, 0, 3, 0};
    InitialRightSequenceAddElement(rights, &entry);
    ENV_SetInitialRights(env_, rights);
    walk([&](int64_t n) {
        // The call shortens the array and the count in place, so both are set up anew each round.
        // Without a failure 9, 7, 8 with count 3 becomes 7 with count 1, the survivor moved to the
        // front.
        T_LONGLONG ids[] = {{9, 0}, {7, 0}, {8, 0}};
        int32_t count = 3;
        if (with_failure_at(n, [&] { return UG_CheckIdList(user, groups_, &count, ids, 1); })) {
            // An id that cannot be checked goes: never more than 7.
            EXPECT_LE(count, 1);
            if (count == 1) {
                EXPECT_EQ(ids[0].low, 7u);
            }
        } else {
            expect_reported();
        }

        // A fresh instance each round, so a list given in an earlier round cannot pass for this
        // one's.
        InstElem *fresh = IE_Create(groups_);
        if (with_failure_at(n, [&] { return ENV_SetACLForInstElem(env_, fresh); })) {
            AccessControlList *got = IE_GetAccessControlList(fresh);
            EXPECT_NE(got, nullptr);
            EXPECT_EQ(ACL_GetCount(got), 1);
            releaseRef(got);
        } else {
            expect_reported();
        }
        releaseRef(fresh);

        UserGroup *many = UG_Create(0);
        // The text starts a new IN list at id 991, so 995 ids reach past the break and leave 991
        // to 995 for the last list. The group is filled before the failure is set, so only making
        // the text is tested.
        for (uint32_t id = 1; id <= 995; ++id)
            UG_Add(many, id, 0);
        const char *text = with_failure_at(n, [&] { return SQL_GetUsergroupIdString(many); });
        if (text)
            EXPECT_NE(std::strstr(text, ") OR SVCACLI.USERGROUPID IN (991, "), nullptr);
        else
            expect_reported();
        UG_Delete(many);
    });
    // Takes the initial rights out of the environment again before the fixture releases it.
    ENV_SetInitialRights(env_, nullptr);
    UG_Delete(user);
}

}  // namespace

}  // namespace alloc_failure_login_test
