// Running out of memory in access-control lists and rights checks, one
// allocation at a time: a list's entries, copies, rights changes and initial
// rights; the checks of an element and an attribute; what a user keeps of
// the model after the login.  A call either does all it should or fails
// with a report, and a failed check or removal never grants more than the
// user's rights.
#include "allocation_walk.h"

#include "model/application/appl_elem.h"

#include "ivrel_access_control.h"
#include "ivrel_access_keys.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_elem_tree.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_initial_rights.h"
#include "ivrel_keycode.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_rights_checks.h"
#include "ivrel_service.h"
#include "ivrel_user_group.h"
#include "platform/env.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace alloc_failure_rights_test {

namespace {

using namespace ivtest::alloc_walk;

constexpr uint32_t R = ACL_RIGHT_READ, U = ACL_RIGHT_UPDATE, D = ACL_RIGHT_DELETE;

std::vector<int32_t> keycodes(AccessControlList *list)
{
    std::vector<int32_t> found;
    for (int32_t i = 0; i < ACL_GetCount(list); ++i)
        found.push_back(ACL_GetEntry(list, i)->keycode);
    return found;
}

class RightsAllocationFailure : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        const std::string catalog = ivtest::shipped_model_catalog(dir_);
        root_ = AC_Create(catalog.c_str());
        ASSERT_NE(root_, nullptr);
        service_ = SRV_Create("svc", root_);
        user_ = UG_Create(1);
        UG_Add(user_, kGroup, 0);
        ERR_Reset();
    }
    void TearDown() override
    {
        UG_Delete(user_);
        releaseRef(service_);
        releaseRef(root_);
    }

    static int32_t code(uint32_t group, uint32_t rights) { return KeycodeGet(group, 0, int32_t(rights)); }

    // A list of the group's keycode for the rights, or an empty one.
    static AccessControlList *list_for(uint32_t rights)
    {
        AccessControlList *list = ACL_Create();
        if (rights)
            ACL_AppendEntry(list, AccessControlListEntryCreate(0, 0, 0, code(kGroup, rights)));
        return list;
    }

    // A new environment with a secured element the user may read, one with
    // attribute security too, one without a list and one without security.
    Environment *model()
    {
        Environment *env = ENV_Create("Provisional", service_);
        BaseElem *base = AC_GetBaseElemByName(root_, "AoAny");
        const struct {
            const char *name;
            int32_t level;
            uint32_t rights;
        } elements[] = {{"Open", 0, 0}, {"Elem", 1, R}, {"ElemAttrs", 5, R | U}, {"Unlisted", 1, 0}};
        for (const auto &spec : elements) {
            ApplElem *e = AE_Create(spec.name, base);
            AE_SetSecurityLevel(e, spec.level);
            if (spec.rights) {
                AccessControlList *list = list_for(spec.rights);
                AE_SetAccessControlList(e, list);
                ACL_Delete(list);
            }
            ENV_AddApplElem(env, e);
            releaseRef(e);
        }
        releaseRef(base);
        ENV_SetUserGroupObject(env, user_);
        return env;
    }

    static std::vector<std::string> pooled_names(Environment *env)
    {
        std::vector<std::string> names;
        ObjectList *list = ENV_ListApplElems(env);
        for (int32_t i = 0; i < ObjectListGetCount(list); ++i)
            names.push_back(AE_GetName(static_cast<ApplElem *>(list->objects[i]), TRUE));
        ObjectListDelete(list);
        return names;
    }

    static constexpr uint32_t kGroup = 73000;
    ivtest::TempDir dir_{"ivrel-rights-walk"};
    ivtest::SavedEnv saved_{"IVREL_REGISTRY_USER", "IVREL_REGISTRY_MACHINE"};
    AsamC *root_ = nullptr;
    Service *service_ = nullptr;
    UserGroup *user_ = nullptr;
};

TEST_F(RightsAllocationFailure, ListsAndRightsChanges)
{
    const int32_t readUpdate = code(kGroup, R | U), readUpdateDelete = code(kGroup, R | U | D);
    const int32_t update = code(kGroup, U), read = code(kGroup, R);
    InitialRightSequence *initial = InitialRightSequenceCreate(2);
    initial->entries[0] = InitialRightEntry{kGroup + 1, 0, R, 0};
    initial->count = 1;
    const int32_t initialCode = code(kGroup + 1, R);
    walk([&](int64_t n) {
        AccessControlList *list = with_failure_at(n, [] { return ACL_Create(); });
        if (!list) {
            expect_reported();
            return;
        }
        ACL_AppendEntry(list, AccessControlListEntryCreate(0, 0, 0, readUpdate));
        AccessControlList *copy = with_failure_at(n, [&] { return ACL_Copy(list); });
        if (copy)
            EXPECT_EQ(keycodes(copy), keycodes(list));
        else
            expect_reported();
        ACL_Delete(copy);

        // Widening: the new keycode or, after a failure, the old one.
        if (with_failure_at(n, [&] { return ACL_UpdateAccessRight(list, kGroup, 0, D, ACL_MODE_ADD); })) {
            EXPECT_EQ(keycodes(list), std::vector<int32_t>{readUpdateDelete});
        } else {
            expect_reported();
            EXPECT_EQ(keycodes(list), std::vector<int32_t>{readUpdate});
        }
        ACL_UpdateAccessRight(list, kGroup, 0, R | U, ACL_MODE_SET);
        ACL_Sort(list);
        if (with_failure_at(n, [&] { return ACL_UpdateAccessRight(list, kGroup, 0, R, ACL_MODE_REMOVE); })) {
            EXPECT_EQ(keycodes(list), std::vector<int32_t>{update});
        } else {
            expect_reported();
            EXPECT_EQ(keycodes(list), std::vector<int32_t>{readUpdate});
        }
        if (with_failure_at(n, [&] { return ACL_UpdateAccessRight(list, kGroup, 0, R, ACL_MODE_SET); })) {
            EXPECT_EQ(keycodes(list), std::vector<int32_t>{read});
        } else {
            expect_reported();
            EXPECT_FALSE(ACL_SearchForKeycode(list, read));
        }
        if (with_failure_at(n, [&] { return ACL_AddInitialRights(list, initial, 3); }))
            EXPECT_TRUE(ACL_SearchForKeycode(list, initialCode));
        else
            expect_reported();
        ACL_Delete(list);
    });
    InitialRightSequenceDelete(initial);
}

// A failed check refuses (with a report); a granted one is right.
TEST_F(RightsAllocationFailure, Checks)
{
    Environment *env = model();
    ApplElem *elem = ENV_GetApplElemByName(env, "Elem");
    ApplElem *attrs = ENV_GetApplElemByName(env, "ElemAttrs");
    ApplAttr *attribute = AA_Create("Value", nullptr);
    AccessControlList *list = list_for(R);
    AA_SetAccessControlList(attribute, list);
    ACL_Delete(list);
    AE_AddAttribute(attrs, attribute, TRUE);
    walk([&](int64_t n) {
        if (!with_failure_at(n, [&] { return UG_CheckApplElem(user_, elem, R); }))
            expect_reported();
        EXPECT_FALSE(with_failure_at(n, [&] { return UG_CheckApplElem(user_, elem, U); }));
        if (!with_failure_at(n, [&] { return UG_CheckApplAttr(user_, attribute, R); }))
            expect_reported();
        EXPECT_FALSE(with_failure_at(n, [&] { return UG_CheckApplAttr(user_, attribute, U); }));
    });
    releaseRef(attribute);
    releaseRef(attrs);
    releaseRef(elem);
    releaseRef(env);
}

// The user's keys are made by his first check and read by the later ones:
// they take no allocation, however many there are.
TEST_F(RightsAllocationFailure, LaterChecksMakeNoKeys)
{
    Environment *env = model();
    ApplElem *elem = ENV_GetApplElemByName(env, "Elem");
    const auto allocations_of = [&](int checks) {
        with_failure_at(INT64_MAX, [&] {
            for (int i = 0; i < checks; ++i)
                EXPECT_TRUE(UG_CheckApplElem(user_, elem, R));
            return true;
        });
        return ivtest::failing::count();
    };
    EXPECT_GT(allocations_of(1), 0) << "the first check makes the keys";
    EXPECT_EQ(allocations_of(16), 0);
    releaseRef(elem);
    releaseRef(env);
}

// Security taken from a father, and an attribute's own list: no failed step
// grants what the lists refuse, and a refusal of what they grant is
// reported.  Before each check the answers kept on the elements are
// forgotten, so that every check looks the fathers up anew.
TEST_F(RightsAllocationFailure, InheritedAndAttributeSecurity)
{
    Environment *env = model();
    BaseElem *base = AC_GetBaseElemByName(root_, "AoAny");
    ApplElem *father = ENV_GetApplElemByName(env, "Elem");
    ApplElem *child = AE_Create("Child", base);
    ENV_AddApplElem(env, child);
    ApplAttr *toFather = AA_Create("to_father", nullptr);
    ApplRef *r = AR_Create("rel", "Elem");
    AR_SetRelationship(r, 0);
    AR_SetTargetApplElem(r, father);
    AA_SetReference(toFather, r);
    AE_AddAttribute(child, toFather, TRUE);
    AE_AddChild(father, child);
    AE_AddPredecessor(child, father);
    ApplAttr *inherited = AA_Create("Inherited", nullptr);
    AE_AddAttribute(child, inherited, TRUE);

    ApplElem *attrsOnly = AE_Create("AttrsOnly", base);
    AE_SetSecurityLevel(attrsOnly, 4);
    ENV_AddApplElem(env, attrsOnly);
    ApplAttr *listed = AA_Create("Listed", nullptr);
    AccessControlList *list = list_for(R);
    AA_SetAccessControlList(listed, list);
    ACL_Delete(list);
    AE_AddAttribute(attrsOnly, listed, TRUE);
    releaseRef(base);

    const auto forget = [&] {
        for (ApplElem *e : {father, child})
            e->flags &= ~(ivrel::kAeFatherKnown | ivrel::kAeParentSecurityKnown | ivrel::kAeParentSecurity);
    };
    ASSERT_TRUE(UG_CheckApplElem(user_, child, R));
    ASSERT_FALSE(UG_CheckApplElem(user_, child, U));
    walk([&](int64_t n) {
        forget();
        if (!with_failure_at(n, [&] { return UG_CheckApplElem(user_, child, R); }))
            expect_reported();
        forget();
        EXPECT_FALSE(with_failure_at(n, [&] { return UG_CheckApplElem(user_, child, U); }));
        forget();
        if (!with_failure_at(n, [&] { return UG_CheckApplAttr(user_, inherited, R); }))
            expect_reported();
        forget();
        EXPECT_FALSE(with_failure_at(n, [&] { return UG_CheckApplAttr(user_, inherited, U); }));
        if (!with_failure_at(n, [&] { return UG_CheckApplAttr(user_, listed, R); }))
            expect_reported();
        EXPECT_FALSE(with_failure_at(n, [&] { return UG_CheckApplAttr(user_, listed, U); }));
    });
    releaseRef(listed);
    releaseRef(attrsOnly);
    releaseRef(inherited);
    releaseRef(r);
    releaseRef(toFather);
    releaseRef(child);
    releaseRef(father);
    releaseRef(env);
}

// A user keeps the readable elements; a failure is reported (the login
// then fails).
TEST_F(RightsAllocationFailure, SecureElements)
{
    walk([&](int64_t n) {
        Environment *env = model();
        if (with_failure_at(n, [&] { return ENV_SecureApplElems(env); })) {
            EXPECT_EQ(pooled_names(env), (std::vector<std::string>{"Open", "Elem", "ElemAttrs"}));
        } else {
            expect_reported();
        }
        releaseRef(env);
    });
}

}  // namespace

}  // namespace alloc_failure_rights_test
