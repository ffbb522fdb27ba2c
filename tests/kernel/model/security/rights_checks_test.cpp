// The rights checks of a user group on application elements and attributes,
// and what a logged-in user keeps of the model: tables of users, rights and
// elements on the shipped base model.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
#include "ivrel_driver.h"
#include "ivrel_initial_rights.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_keycode.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_rights_checks.h"
#include "ivrel_service.h"
#include "ivrel_user_group.h"
#include "platform/env.h"
#include "support/test_support.h"

namespace rights_checks_test {

namespace {

using namespace ivtest;

constexpr uint32_t R = ACL_RIGHT_READ, U = ACL_RIGHT_UPDATE, D = ACL_RIGHT_DELETE, G = ACL_RIGHT_GRANT;
constexpr uint32_t kAll = 31;
constexpr int32_t kNoList = -1;

// A service on the shipped base model, an environment of it, and a user
// whose only group is `group_`; `other_` is a group the user is not in.
class RightsChecks : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        const std::string catalog = ivtest::shipped_model_catalog(dir_);
        root_ = AC_Create(catalog.c_str());
        ASSERT_NE(root_, nullptr);
        service_ = SRV_Create("svc", root_);
        env_ = ENV_Create("Provisional", service_);
        ASSERT_NE(env_, nullptr);
        user_ = UG_Create(1);
        UG_Add(user_, group_, 0);
        ERR_Reset();
    }
    void TearDown() override
    {
        UG_Delete(user_);
        releaseRef(env_);
        releaseRef(service_);
        releaseRef(root_);
    }

    // A new element of the base element in the environment, its security
    // level set and, unless kNoList, a list that gives the user's group
    // `rights` (none: only another group's keycode stands in it).
    ApplElem *element(const char *name, const char *baseName, int32_t level, int64_t rights)
    {
        BaseElem *base = AC_GetBaseElemByName(root_, baseName);
        ApplElem *e = AE_Create(name, base);
        releaseRef(base);
        AE_SetSecurityLevel(e, level);
        if (rights != kNoList) {
            AccessControlList *list = list_for(static_cast<uint32_t>(rights));
            AE_SetAccessControlList(e, list);
            ACL_Delete(list);
        }
        EXPECT_TRUE(ENV_AddApplElem(env_, e));
        releaseRef(e);
        return e;
    }

    // An attribute of the element derived from the base attribute (none:
    // nullptr), with a list as element() makes it.
    ApplAttr *attribute(ApplElem *e, const char *name, const char *baseName, int64_t rights)
    {
        BaseElem *base = AE_GetBaseElem(e);
        BaseAttr *baseAttr = baseName ? BE_GetBaseAttrByName(base, baseName, 1) : nullptr;
        releaseRef(base);
        ApplAttr *a = AA_Create(name, baseAttr);
        if (baseAttr)
            releaseRef(baseAttr);
        if (rights != kNoList) {
            AccessControlList *list = list_for(static_cast<uint32_t>(rights));
            AA_SetAccessControlList(a, list);
            ACL_Delete(list);
        }
        EXPECT_TRUE(AE_AddAttribute(e, a, TRUE));
        releaseRef(a);
        return a;
    }

    AccessControlList *list_for(uint32_t rights) const
    {
        AccessControlList *list = ACL_Create();
        ACL_AppendEntry(list, AccessControlListEntryCreate(0, 0, 0, KeycodeGet(other_, 0, int32_t(R))));
        if (rights != 0)
            ACL_AppendEntry(list, AccessControlListEntryCreate(0, 0, 0, KeycodeGet(group_, 0, int32_t(rights))));
        return list;
    }

    std::vector<std::string> pooled_names()
    {
        std::vector<std::string> names;
        ObjectList *list = ENV_ListApplElems(env_);
        for (int32_t i = 0; i < ObjectListGetCount(list); ++i)
            names.push_back(AE_GetName(static_cast<ApplElem *>(list->objects[i]), TRUE));
        ObjectListDelete(list);
        return names;
    }

    static uint32_t next_group()
    {
        static uint32_t next = 72000;
        return next++;
    }

    TempDir dir_{"ivrel-rights"};
    SavedEnv saved_{"IVREL_REGISTRY_USER", "IVREL_REGISTRY_MACHINE"};
    AsamC *root_ = nullptr;
    Service *service_ = nullptr;
    Environment *env_ = nullptr;
    const uint32_t group_ = next_group();
    const uint32_t other_ = next_group();
    UserGroup *user_ = nullptr;
};

struct ElemCase {
    const char *what;
    const char *baseName;
    int32_t level;
    int64_t listRights;  // the user's rights on the element's list; kNoList: no list
    uint32_t asked;
    bool granted;
    const char *denied;  // the AO_ACCESS_DENIED text of a refusal
};

TEST_F(RightsChecks, ElementChecks)
{
    const ElemCase cases[] = {
        {"READ on a test is granted whatever its list", "AoTest", 1, 0, R, true, nullptr},
        {"UPDATE on it is not", "AoTest", 1, 0, U, false, "UPDATE access to E "},
        {"READ on a user is granted", "AoUser", 1, kNoList, R, true, nullptr},
        {"the list grants READ", "AoAny", 1, R, R, true, nullptr},
        {"the list does not grant UPDATE", "AoAny", 1, R, U, false, "UPDATE access to E "},
        {"one of the asked bits suffices", "AoAny", 1, R | U, U | D, true, nullptr},
        {"GRANT alone gives no READ", "AoAny", 1, G, R, false, "READ access to E "},
        {"no list grants nothing", "AoAny", 1, kNoList, R, false, "READ access to E "},
        {"instance security does not guard the element", "AoAny", 2, kNoList, D, true, nullptr},
        {"attribute security does not guard the element", "AoAny", 4, 0, D, true, nullptr},
        {"no security and no father", "AoAny", 0, kNoList, D, true, nullptr},
    };
    DebugLevel level(4);
    TraceCapture trace;
    for (const ElemCase &c : cases) {
        SCOPED_TRACE(c.what);
        ApplElem *e = element("E", c.baseName, c.level, c.listRights);
        const std::string traced = std::string("Error:\tAccess denied ") + (c.denied ? c.denied : "") + "\n";
        const int before = trace.count(traced);
        ERR_Reset();
        EXPECT_EQ(UG_CheckApplElem(user_, e, c.asked), c.granted ? TRUE : FALSE);
        if (!c.granted) {
            EXPECT_EQ(last_report(), (Reported{AO_ACCESS_DENIED, c.denied}));
            EXPECT_EQ(trace.count(traced), before + 1);
        } else {
            EXPECT_FALSE(ERR_isOccured());
        }
        ENV_RemoveApplElem(env_, e);
    }
    expect_failing_calls({
        failing_call(
            "no group", [&] { return UG_CheckApplElem(nullptr, nullptr, R); }, FALSE, AO_NO_OBJECT, "UserGroup"),
    });
}

// An element without security of its own takes its father's, when the
// father has security.
TEST_F(RightsChecks, ElementWithoutSecurityFollowsItsFather)
{
    ApplElem *father = element("Father", "AoAny", 1, R);
    ApplElem *child = element("Child", "AoAny", 0, kNoList);
    ApplAttr *a = AA_Create("to_father", nullptr);
    ApplRef *r = AR_Create("rel", "Father");
    AR_SetRelationship(r, 0);
    AR_SetTargetApplElem(r, father);
    AA_SetReference(a, r);
    AE_AddAttribute(child, a, TRUE);
    AE_AddChild(father, child);
    AE_AddPredecessor(child, father);
    releaseRef(r);
    releaseRef(a);
    EXPECT_TRUE(UG_CheckApplElem(user_, child, R));
    ERR_Reset();
    EXPECT_FALSE(UG_CheckApplElem(user_, child, U));
    EXPECT_EQ(last_report(), (Reported{AO_ACCESS_DENIED, "UPDATE access to Father "}));
}

// The father's security counts from the next check on, whatever the checks
// before it found: securing the father, opening it again, and a FATHER
// reference moved to another father.
TEST_F(RightsChecks, ChangesAboveAnElementCountAtTheNextCheck)
{
    ApplElem *father = element("Father", "AoAny", 0, kNoList);
    ApplElem *secured = element("Secured", "AoAny", 1, kNoList);
    ApplElem *child = element("Child", "AoAny", 0, kNoList);
    ApplAttr *a = AA_Create("to_father", nullptr);
    ApplRef *r = AR_Create("rel", "Father");
    AR_SetRelationship(r, 0);
    AR_SetTargetApplElem(r, father);
    AA_SetReference(a, r);
    AE_AddAttribute(child, a, TRUE);
    AE_AddChild(father, child);
    AE_AddPredecessor(child, father);
    releaseRef(a);

    EXPECT_TRUE(UG_CheckApplElem(user_, child, U)) << "no security above";
    AccessControlList *list = list_for(R);
    AE_SetAccessControlList(father, list);
    ACL_Delete(list);
    AE_SetSecurityLevel(father, 1);
    ERR_Reset();
    EXPECT_FALSE(UG_CheckApplElem(user_, child, U)) << "check, secure the father, check";
    EXPECT_EQ(last_report(), (Reported{AO_ACCESS_DENIED, "UPDATE access to Father "}));
    EXPECT_TRUE(UG_CheckApplElem(user_, child, R));
    EXPECT_TRUE(AE_HaveSecurityOnParent(child));

    AE_SetSecurityLevel(father, 0);
    EXPECT_TRUE(UG_CheckApplElem(user_, child, U)) << "the father open again";
    EXPECT_FALSE(AE_HaveSecurityOnParent(child));

    AR_SetTargetApplElem(r, secured);
    releaseRef(r);
    ERR_Reset();
    EXPECT_FALSE(UG_CheckApplElem(user_, child, R)) << "the reference moved to a secured father";
    ApplElem *now = AE_GetFather(child);
    EXPECT_EQ(now, secured);
    releaseRef(now);
}

// Group ids are whole 64-bit numbers on every path to the keys: a user in
// group 2^32+5 gets that group's keys, not group 5's, and a user in group
// 3,000,000,000 keeps its own; the environment's keys of its user group and
// the group's own keys agree, and the checks follow them.
TEST_F(RightsChecks, GroupIdsAreWholeOnEveryPathToTheKeys)
{
    constexpr uint64_t kHigh = (uint64_t{1} << 32) + 5, kLarge = 3000000000u;
    const int32_t lowKey = KeycodeGet(5, 0, int32_t(R | D));
    const int32_t highKey = KeycodeGet(static_cast<uint32_t>(kHigh), 1, int32_t(U));
    const int32_t largeKey = KeycodeGet(static_cast<uint32_t>(kLarge), 0, int32_t(D));
    UserGroup *user = UG_Create(2);
    UG_Add(user, static_cast<uint32_t>(kHigh), 1);
    UG_Add(user, static_cast<uint32_t>(kLarge), 0);
    ENV_SetUserGroupObject(env_, user);

    using KeySet = std::set<std::pair<int32_t, int32_t>>;
    const auto keys_of = [](AccessKeyList *list) {
        KeySet keys;
        for (int32_t i = 0; list && i < list->count; ++i)
            if (list->keys[i].keycode != 0)
                keys.emplace(list->keys[i].keycode, list->keys[i].rights);
        AccessKeyListDelete(list);
        return keys;
    };
    const KeySet expected{{highKey, int32_t(U)}, {largeKey, int32_t(D)}};
    EXPECT_EQ(keys_of(ENV_GetAccessKeyList(env_, nullptr)), expected);
    EXPECT_EQ(keys_of(UG_GetAccessKeyList(user)), expected);

    ApplElem *e = element("Elem", "AoAny", 1, kNoList);
    AccessControlList *list = ACL_Create();
    for (int32_t keycode : {lowKey, highKey, largeKey})
        ACL_AppendEntry(list, AccessControlListEntryCreate(0, 0, 0, keycode));
    AE_SetAccessControlList(e, list);
    ACL_Delete(list);
    EXPECT_TRUE(UG_CheckApplElem(user, e, U));
    EXPECT_TRUE(UG_CheckApplElem(user, e, D));
    EXPECT_FALSE(UG_CheckApplElem(user, e, R)) << "group 5's READ is not the user's";
    ENV_SetUserGroupObject(env_, nullptr);
    UG_Delete(user);
}

// The user's keys are made once and kept for his checks; a keycode made
// for his group, or a group he joins, counts at the next check.
TEST_F(RightsChecks, KeysFollowTheKeycodesAndTheUsersGroups)
{
    const uint32_t joined = next_group();
    int32_t unmade = 2000000000 - static_cast<int32_t>(group_);
    while (KeycodeSearch(unmade))
        --unmade;
    ApplElem *e = element("Elem", "AoAny", 1, kNoList);
    AccessControlList *list = ACL_Create();
    for (int32_t keycode : {KeycodeGet(joined, 0, int32_t(R)), unmade})
        ACL_AppendEntry(list, AccessControlListEntryCreate(0, 0, 0, keycode));
    AE_SetAccessControlList(e, list);
    ACL_Delete(list);
    EXPECT_FALSE(UG_CheckApplElem(user_, e, U));
    EXPECT_FALSE(UG_CheckApplElem(user_, e, R));

    ASSERT_TRUE(KeycodeCreate(unmade, static_cast<int32_t>(group_), int32_t(U)));
    EXPECT_TRUE(UG_CheckApplElem(user_, e, U)) << "a keycode made for the user's group";
    EXPECT_FALSE(UG_CheckApplElem(user_, e, R));

    ASSERT_TRUE(UG_Add(user_, joined, 0));
    EXPECT_TRUE(UG_CheckApplElem(user_, e, R)) << "a group the user joined";
    UserGroup *other = UG_Create(1);
    UG_Add(other, group_, 0);
    EXPECT_FALSE(UG_CheckApplElem(other, e, R)) << "another user of the first group only";
    UG_Delete(other);
}

struct AttrCase {
    const char *what;
    int32_t elementLevel;
    int64_t elementRights;
    const char *baseAttr;
    int64_t attrRights;
    uint32_t asked;
    bool granted;
};

TEST_F(RightsChecks, AttributeChecks)
{
    const AttrCase cases[] = {
        {"READ of the name needs no check", 4, 0, "name", kNoList, R, true},
        {"UPDATE of the name follows its list", 4, 0, "name", kNoList, U, false},
        {"the attribute's list grants READ", 4, 0, nullptr, R, R, true},
        {"the attribute's list does not grant UPDATE", 4, 0, nullptr, R, U, false},
        {"without security of its own the element decides", 0, kNoList, nullptr, kNoList, U, true},
        {"element security alone does not guard attributes", 1, 0, nullptr, kNoList, U, true},
        {"both securities: the attribute's list decides", 5, 0, nullptr, R | U, U, true},
    };
    for (const AttrCase &c : cases) {
        SCOPED_TRACE(c.what);
        ApplElem *e = element("E", "AoAny", c.elementLevel, c.elementRights);
        ApplAttr *a = attribute(e, "A", c.baseAttr, c.attrRights);
        ERR_Reset();
        EXPECT_EQ(UG_CheckApplAttr(user_, a, c.asked), c.granted ? TRUE : FALSE);
        if (c.granted)
            EXPECT_FALSE(ERR_isOccured());
        else
            EXPECT_EQ(ERR_GetLast(), AO_ACCESS_DENIED);
        ENV_RemoveApplElem(env_, e);
    }
}

// A password is never handed out, whatever the rights, also on an element
// without security; the refusal names the base attribute, not a value.
TEST_F(RightsChecks, PasswordIsRefusedEvenWithoutSecurity)
{
    ApplElem *e = element("User", "AoUser", 0, kNoList);
    ApplAttr *password = attribute(e, "Secret", "password", kAll);
    DebugLevel level(4);
    TraceCapture trace;
    for (uint32_t asked : {R, U, kAll}) {
        ERR_Reset();
        EXPECT_FALSE(UG_CheckApplAttr(user_, password, asked));
        EXPECT_EQ(ERR_GetLast(), AO_ACCESS_DENIED);
    }
    EXPECT_EQ(last_parameter(), "Unknown security action access to base attribute: password");
    EXPECT_EQ(trace.count("Error:\tAccess denied READ access to base attribute: password\n"), 1);
}

struct UserCase {
    const char *what;
    uint32_t rights;  // the user's rights on every secured element's list
    std::vector<std::string> kept;
};

// What a user keeps after the login: elements without element security
// always; secured elements when the keys give any right on their list,
// GRANT included, with or without attribute security.
TEST_F(RightsChecks, SecuredElementsStayForAnyRight)
{
    const UserCase cases[] = {
        {"READ", R, {"Open", "Instances", "Elem", "ElemAttrs"}},
        {"all rights keep what READ keeps", kAll, {"Open", "Instances", "Elem", "ElemAttrs"}},
        {"GRANT alone", G, {"Open", "Instances", "Elem", "ElemAttrs"}},
        {"no right", 0, {"Open", "Instances"}},
    };
    for (const UserCase &c : cases) {
        SCOPED_TRACE(c.what);
        releaseRef(env_);
        env_ = ENV_Create("Provisional", service_);
        element("Open", "AoAny", 0, kNoList);
        element("Instances", "AoAny", 2, kNoList);
        element("Elem", "AoAny", 1, c.rights);
        element("ElemAttrs", "AoAny", 5, c.rights);
        element("Unlisted", "AoAny", 1, kNoList);
        ASSERT_TRUE(ENV_SetUserGroupObject(env_, user_));
        EXPECT_TRUE(ENV_SecureApplElems(env_));
        EXPECT_EQ(pooled_names(), c.kept);
    }
}

// The environment's own access keys come before its user group's; without
// either nothing is removed.
TEST_F(RightsChecks, EnvironmentKeysComeFirst)
{
    element("Elem", "AoAny", 1, R);
    EXPECT_TRUE(ENV_SecureApplElems(env_));
    EXPECT_EQ(pooled_names(), (std::vector<std::string>{"Elem"}));

    ENV_SetUserGroupObject(env_, user_);
    AccessKeyList *keys = AccessKeyListCreate(2);
    const AccessKey stranger{KeycodeGet(other_, 0, int32_t(U)), int32_t(U)};
    AccessKeyListAddElement(keys, &stranger);
    ASSERT_TRUE(ENV_SetAccessKeyList(env_, keys));
    EXPECT_TRUE(ENV_SecureApplElems(env_));
    EXPECT_EQ(pooled_names(), std::vector<std::string>{});

    expect_failing_calls({
        failing_call(
            "no environment", [] { return ENV_SecureApplElems(nullptr); }, FALSE, AO_NO_OBJECT, "Environment"),
    });
}

// Sessions read the environment's access keys while one of them replaces
// them: the login's removal of what the user may not see, and readers of
// the keys, each see a whole list, and the user keeps the element either
// list lets him read.  (One thread secures the model: the pool is not
// shared between threads here.)
TEST_F(RightsChecks, KeysReplacedWhileOthersSecureTheModel)
{
    element("Elem", "AoAny", 1, R);
    const int32_t read = KeycodeGet(group_, 0, int32_t(R));
    const int32_t stranger = KeycodeGet(other_, 0, int32_t(U));
    const auto keys = [&](bool withStranger) {
        AccessKeyList *list = AccessKeyListCreate(4);
        const AccessKey mine{read, int32_t(R)}, theirs{stranger, int32_t(U)};
        AccessKeyListAddElement(list, &mine);
        if (withStranger)
            AccessKeyListAddElement(list, &theirs);
        return list;
    };
    ASSERT_TRUE(ENV_SetAccessKeyList(env_, keys(false)));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int32_t i = 0; i < 500; ++i)
            ENV_SetAccessKeyList(env_, keys(i % 2 == 0));
        done = true;
    });
    std::vector<std::thread> readers;
    std::atomic<int32_t> refused{0}, rounds{0}, missing{0};
    ASSERT_TRUE(ENV_SecureApplElems(env_));  // levels and the sorted list made before the threads
    readers.emplace_back([&] {
        do {
            if (!ENV_SecureApplElems(env_))
                ++refused;
            ++rounds;
        } while (!done);
    });
    for (int32_t n = 0; n < 2; ++n)
        readers.emplace_back([&] {
            do {
                AccessKeyList *got = ENV_GetAccessKeyList(env_, nullptr);
                bool mine = false;
                for (int32_t i = 0; got && i < got->count; ++i)
                    mine = mine || got->keys[i].keycode == read;
                if (!mine)
                    ++missing;
                AccessKeyListDelete(got);
                ++rounds;
            } while (!done);
        });
    writer.join();
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(missing, 0);
    EXPECT_GE(rounds, 3);
    EXPECT_EQ(pooled_names(), std::vector<std::string>{"Elem"});
    ENV_SetAccessKeyList(env_, nullptr);
}

// Checks of one group on several threads while keycodes are made and the
// group joins further groups: the keys the checks share are made again as
// the table and the ids change, and no check misses the rights it had.
TEST_F(RightsChecks, ChecksWhileTheKeysChange)
{
    ApplElem *e = element("Elem", "AoAny", 1, R);
    const uint32_t joined = next_group();
    AccessControlList *list = AE_GetAccessControlList(e);
    ACL_AppendEntry(list, AccessControlListEntryCreate(0, 0, 0, KeycodeGet(joined, 0, int32_t(U))));
    releaseRef(list);
    ASSERT_TRUE(UG_CheckApplElem(user_, e, R));  // the list sorted before the threads
    std::atomic<bool> done{false};
    std::atomic<int32_t> refused{0}, rounds{0};
    std::vector<std::thread> checkers;
    for (int32_t n = 0; n < 3; ++n)
        checkers.emplace_back([&] {
            do {
                if (!UG_CheckApplElem(user_, e, R))
                    ++refused;
                ++rounds;
            } while (!done);
        });
    for (int32_t i = 0; i < 200; ++i) {
        KeycodeGet(next_group(), 0, int32_t(R));
        if (i % 20 == 0)
            UG_Add(user_, next_group(), 0);
    }
    UG_Add(user_, joined, 0);
    done = true;
    for (std::thread &checker : checkers)
        checker.join();
    EXPECT_EQ(refused, 0);
    EXPECT_GE(rounds, 3);
    EXPECT_TRUE(UG_CheckApplElem(user_, e, U)) << "the group joined last";
}

}  // namespace

namespace {

// An instance: a new one is always granted; a stored one of an element
// with instance security is judged by its own list (none refuses, with the
// instance and element named); other levels grant.
TEST_F(RightsChecks, InstanceChecks)
{
    ApplElem *secured = element("Secured", "AoTest", 2, kNoList);
    ApplElem *open = element("Open", "AoTest", 1, kNoList);
    auto stored = [](ApplElem *e, int64_t id, AccessControlList *list) {
        InstElem *instance = IE_Create(e);
        IE_SetId(instance, T_LONGLONG{static_cast<uint32_t>(id), 0});
        if (list)
            IE_SetAccessControlList(instance, list);
        return instance;
    };
    InstElem *fresh = IE_Create(secured);
    EXPECT_TRUE(UG_CheckInstElem(user_, fresh, U)) << "a new instance";
    AccessControlList *updates = list_for(U);
    InstElem *allowed = stored(secured, 1, updates);
    ACL_Delete(updates);
    InstElem *unlisted = stored(secured, 2, nullptr);
    InstElem *elsewhere = stored(open, 3, nullptr);
    EXPECT_TRUE(UG_CheckInstElem(user_, allowed, U)) << last_report();
    EXPECT_TRUE(UG_CheckInstElem(user_, elsewhere, U)) << last_report();
    ERR_Reset();
    EXPECT_FALSE(UG_CheckInstElem(user_, unlisted, U));
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_EQ(ERR_GetLast(), AO_ACCESS_DENIED);
    for (InstElem *instance : {fresh, allowed, unlisted, elsewhere})
        releaseRef(instance);
}

}  // namespace

namespace {

// A stored instance of the element with that id and list (none: no list),
// in the element's pool.
InstElem *pooled_instance(ApplElem *element, uint32_t id, AccessControlList *list)
{
    InstElem *instance = IE_Create(element);
    IE_SetId(instance, T_LONGLONG{id, 0});
    IE_SetNew(instance, FALSE);
    if (list)
        IE_SetAccessControlList(instance, list);
    EXPECT_TRUE(AE_AddInstElem(element, instance, TRUE));
    return instance;
}

void add_right(InitialRightSequence *sequence, uint32_t group, uint32_t rights, uint32_t element)
{
    const InitialRightEntry entry{group, 0, rights, element};
    ASSERT_TRUE(InitialRightSequenceAddElement(sequence, &entry));
}

std::vector<uint32_t> low_words(const T_LONGLONG *ids, int32_t count)
{
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < count; ++i)
        out.push_back(ids[i].low);
    return out;
}

// The check the test driver saw, and how it answers: it keeps the even ids.
struct IdListDriver {
    static inline int32_t seenCount = -1;
    static inline uint32_t seenRights = 0;
    static inline ApplElem *seenElement = nullptr;
    static inline const T_LONGLONG *seenIds = nullptr;
    static inline bool fails = false;

    static ivbool get(Environment *, void *object)
    {
        auto *group = static_cast<UserGroup *>(object);
        if (fails || getObjType(object) != OBJ_USERGROUP)
            return FALSE;
        int32_t count = 0;
        T_LONGLONG *ids = UG_GetIdList(group, &count);
        seenCount = count;
        seenIds = ids;
        seenRights = UG_GetRight(group);
        seenElement = UG_GetApplElem(group);
        releaseRef(seenElement);
        int32_t kept = 0;
        for (int32_t i = 0; i < count; ++i)
            if (ids[i].low % 2 == 0)
                ids[kept++] = ids[i];
        return UG_UpdateIdList(group, kept, ids);
    }
};

const DriverTable kIdListDriver = {"idlists", {}, nullptr, nullptr, IdListDriver::get, nullptr, nullptr, nullptr};

// The kernel checks each id: refused instances go, and so do ids without
// an instance the lookup can give; the order of the rest stays.
TEST_F(RightsChecks, IdListKeepsTheInstancesTheUserMayReach)
{
    ApplElem *secured = element("Secured", "AoTest", 2, kNoList);
    AccessControlList *reads = list_for(R);
    std::vector<InstElem *> made = {pooled_instance(secured, 1, reads), pooled_instance(secured, 2, nullptr),
                                    pooled_instance(secured, 3, reads)};
    ACL_Delete(reads);
    T_LONGLONG ids[] = {{3, 0}, {2, 0}, {99, 0}, {1, 0}};
    int32_t count = 4;
    EXPECT_TRUE(UG_CheckIdList(user_, secured, &count, ids, R));
    EXPECT_EQ(low_words(ids, count), (std::vector<uint32_t>{3, 1}));
    EXPECT_EQ(UG_GetRight(user_), R);
    count = 2;
    EXPECT_TRUE(UG_CheckIdList(user_, secured, &count, ids, U));
    EXPECT_EQ(count, 0);

    // Nothing to filter: only recorded.
    struct Case {
        const char *what;
        ApplElem *element;
        int32_t count;
        bool withIds;
        int32_t pendingCount;
    };
    for (const Case &c : {Case{"no element", nullptr, 2, true, 2}, Case{"a count of 0", secured, 0, true, 0},
                          Case{"no ids", secured, 2, false, 0}}) {
        SCOPED_TRACE(c.what);
        T_LONGLONG some[] = {{1, 0}, {2, 0}};
        int32_t n = c.count;
        EXPECT_TRUE(UG_CheckIdList(user_, c.element, &n, c.withIds ? some : nullptr, D));
        EXPECT_EQ(n, c.count);
        int32_t pending = -1;
        const T_LONGLONG *kept = UG_GetIdList(user_, &pending);
        EXPECT_EQ(pending, c.pendingCount);
        EXPECT_NE(kept, some) << "the group keeps no pointer to the caller's array";
        EXPECT_EQ(UG_GetRight(user_), D);
    }
    for (InstElem *instance : made)
        releaseRef(instance);
}

// A driver that filters id lists gets the check from the group's own copy
// of the ids; its answer comes back into the caller's array.
TEST_F(RightsChecks, DriverFiltersTheIdListFromTheGroupsCopy)
{
    Driver *driver = DRV_Create(&kIdListDriver);
    ASSERT_NE(driver, nullptr);
    ApplElem *filtered = element("Filtered", "AoTest", 2, kNoList);
    ASSERT_TRUE(AE_SetDriver(filtered, driver));
    ASSERT_TRUE(AE_SetDriverSelection(filtered, 0x100));
    T_LONGLONG ids[] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}};
    int32_t count = 4;
    IdListDriver::fails = false;
    EXPECT_TRUE(UG_CheckIdList(user_, filtered, &count, ids, U)) << last_report();
    EXPECT_EQ(low_words(ids, count), (std::vector<uint32_t>{2, 4}));
    EXPECT_EQ(IdListDriver::seenCount, 4);
    EXPECT_EQ(IdListDriver::seenRights, U);
    EXPECT_EQ(IdListDriver::seenElement, filtered);
    EXPECT_NE(IdListDriver::seenIds, ids) << "the driver works on the group's copy";
    int32_t pending = 0;
    const T_LONGLONG *kept = UG_GetIdList(user_, &pending);
    ids[0] = T_LONGLONG{77, 0};
    EXPECT_EQ(low_words(kept, pending), (std::vector<uint32_t>{2, 4})) << "the caller's array is not the group's";

    IdListDriver::fails = true;
    T_LONGLONG more[] = {{5, 0}, {6, 0}};
    count = 2;
    ERR_Reset();
    EXPECT_FALSE(UG_CheckIdList(user_, filtered, &count, more, U));
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_EQ(low_words(more, count), (std::vector<uint32_t>{5, 6})) << "a failed check changes nothing";
    IdListDriver::fails = false;
    AE_SetDriver(filtered, nullptr);
    releaseRef(driver);
}

// A new instance's list: the environment's initial rights first, else the
// element's; without either, the father's list, and without a father none
// (false).  An element without instance security gives none.
TEST_F(RightsChecks, NewInstanceGetsItsInitialList)
{
    struct Case {
        const char *what;
        int32_t level;
        bool environmentRights, elementRights;
        bool result;
        std::set<std::pair<uint32_t, int32_t>> grants;  // (group, rights); empty: no list
    };
    const Case cases[] = {
        {"no instance security", 1, true, true, true, {}},
        {"the environment's rights", 2, true, true, true, {{group_, int32_t(R)}}},
        {"the element's rights", 2, false, true, true, {{group_, int32_t(U)}}},
        {"nothing to take", 2, false, false, false, {}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ApplElem *e = element(("New" + std::to_string(n++)).c_str(), "AoTest", c.level, kNoList);
        const auto elementId = static_cast<uint32_t>(AE_GetId(e));
        if (c.environmentRights) {
            // One entry for any element, one for another element only.
            InitialRightSequence *rights = InitialRightSequenceCreate(2);
            add_right(rights, group_, R, 0);
            add_right(rights, other_, D, elementId + 1000);
            ENV_SetInitialRights(env_, rights);
        } else {
            ENV_SetInitialRights(env_, nullptr);
        }
        if (c.elementRights)
            add_right(AE_GetInitialRights(e), group_, U, elementId);
        InstElem *instance = IE_Create(e);
        ERR_Reset();
        EXPECT_EQ(ENV_SetACLForInstElem(env_, instance) != FALSE, c.result);
        if (!c.result) {
            EXPECT_TRUE(ERR_isOccured());
        }
        std::set<std::pair<uint32_t, int32_t>> grants;
        AccessControlList *list = IE_GetAccessControlList(instance);
        for (int32_t i = 0; list && i < ACL_GetCount(list); ++i) {
            const KeycodeRow *row = KeycodeSearch(ACL_GetEntry(list, i)->keycode);
            ASSERT_NE(row, nullptr);
            grants.emplace(row->groupId.low, row->rights);
        }
        releaseRef(list);
        EXPECT_EQ(grants, c.grants);
        releaseRef(instance);
    }
    ENV_SetInitialRights(env_, nullptr);
}

}  // namespace

namespace {

// A father element with instance security and a child element under it,
// linked by the child's FATHER reference; the child's security level is
// given.
struct Family {
    ApplElem *father;
    ApplElem *child;
};

// The (group, rights) pairs the keycodes of the list stand for.
std::set<std::pair<uint32_t, int32_t>> grants_of(AccessControlList *list)
{
    std::set<std::pair<uint32_t, int32_t>> grants;
    for (int32_t i = 0; list && i < ACL_GetCount(list); ++i) {
        const KeycodeRow *row = KeycodeSearch(ACL_GetEntry(list, i)->keycode);
        EXPECT_NE(row, nullptr);
        if (row)
            grants.emplace(row->groupId.low, row->rights);
    }
    return grants;
}

class InstanceFathers : public RightsChecks {
protected:
    Family family(const std::string &tag, int32_t childLevel)
    {
        Family f{element(("Father" + tag).c_str(), "AoAny", 2, kNoList),
                 element(("Child" + tag).c_str(), "AoAny", childLevel, kNoList)};
        ApplAttr *a = AA_Create("to_father", nullptr);
        AA_SetDataType(a, DT_LONG);
        ApplRef *r = AR_Create("rel", ("Father" + tag).c_str());
        AR_SetRelationship(r, 0);
        AR_SetTargetApplElem(r, f.father);
        AA_SetReference(a, r);
        AE_AddAttribute(f.child, a, TRUE);
        AE_AddChild(f.father, f.child);
        AE_AddPredecessor(f.child, f.father);
        releaseRef(r);
        releaseRef(a);
        return f;
    }

    // The child's reference (its only attribute: the FATHER reference of a
    // family) holds the id.
    static void set_father(InstElem *child, uint32_t fatherId)
    {
        ApplElem *e = IE_GetApplElem(child);
        ApplAttr *toFather = AE_GetApplAttrByPos(e, 0);
        releaseRef(e);
        InstAttr *value = IA_Create(nullptr, toFather);
        releaseRef(toFather);
        ASSERT_NE(value, nullptr);
        const auto id = static_cast<int32_t>(fatherId);
        EXPECT_TRUE(IA_SetValue(value, &id));
        EXPECT_TRUE(IE_AddAttribute(child, value, TRUE));
        releaseRef(value);
    }

    // A stored instance of the element, pooled, with its name and list.
    InstElem *stored(ApplElem *e, uint32_t id, const char *name, AccessControlList *list)
    {
        InstElem *instance = pooled_instance(e, id, list);
        IE_SetName(instance, name);
        return instance;
    }
};

// An instance of an element without security of its own (or with
// attribute security alone) follows its father instance's list; without a
// father it is granted.
TEST_F(InstanceFathers, InstanceWithoutSecurityFollowsItsFatherInstance)
{
    int n = 0;
    for (const int32_t level : {0, 4}) {
        SCOPED_TRACE(level);
        const Family f = family(std::to_string(n++), level);
        ASSERT_TRUE(AE_HaveSecurityOnParent(f.child));
        AccessControlList *reads = list_for(R);
        InstElem *father = stored(f.father, 1, "F1", reads);
        ACL_Delete(reads);
        InstElem *child = stored(f.child, 2, "C2", nullptr);
        InstElem *orphan = stored(f.child, 3, "C3", nullptr);
        set_father(child, 1);
        InstElem *found = IE_GetFather(child);
        ASSERT_EQ(found, father);
        releaseRef(found);

        EXPECT_TRUE(UG_CheckInstElem(user_, child, R)) << last_report();
        ERR_Reset();
        EXPECT_FALSE(UG_CheckInstElem(user_, child, U));
        EXPECT_EQ(ERR_GetLast(), AO_ACCESS_DENIED);
        EXPECT_TRUE(UG_CheckInstElem(user_, orphan, U)) << "no father grants";

        T_LONGLONG ids[] = {{3, 0}, {2, 0}};
        int32_t count = 2;
        EXPECT_TRUE(UG_CheckIdList(user_, f.child, &count, ids, U));
        EXPECT_EQ(low_words(ids, count), std::vector<uint32_t>{3}) << "the refused child goes, the orphan stays";
        for (InstElem *instance : {father, child, orphan})
            releaseRef(instance);
    }
}

// A new instance whose element has a reference used for initial rights
// takes the initial rights of the instance it refers to, ahead of the
// element's own; a referred instance without any gives none (false).
TEST_F(InstanceFathers, NewInstanceTakesTheRightsOfTheInstanceItRefersTo)
{
    ENV_SetInitialRights(env_, nullptr);
    ApplElem *projects = element("Project", "AoAny", 0, kNoList);
    ApplElem *tasks = element("Task", "AoAny", 2, kNoList);
    ApplAttr *a = AA_Create("project", nullptr);
    AA_SetDataType(a, DT_LONG);
    ApplRef *r = AR_Create("project_rel", "Project");
    AR_SetRelationship(r, 2);
    AR_SetTargetApplElem(r, projects);
    ASSERT_TRUE(AR_SetUseForInitialRights(r, TRUE));
    AA_SetReference(a, r);
    ASSERT_TRUE(AE_AddAttribute(tasks, a, TRUE));
    releaseRef(r);
    releaseRef(a);
    const auto taskId = static_cast<uint32_t>(AE_GetId(tasks));
    // The element's own rights, which the reference takes precedence over.
    add_right(AE_GetInitialRights(tasks), group_, U, taskId);

    InstElem *granting = stored(projects, 1, "P1", nullptr);
    InitialRightSequence *rights = InitialRightSequenceCreate(2);
    add_right(rights, group_, D, 0);
    add_right(rights, other_, R, taskId + 1000);  // meant for another element
    IE_SetInitialRights(granting, rights);
    InstElem *bare = stored(projects, 2, "P2", nullptr);
    IE_SetInitialRights(bare, InitialRightSequenceCreate(1));

    struct Case {
        const char *what;
        uint32_t project;
        bool result;
        std::set<std::pair<uint32_t, int32_t>> grants;
    };
    const Case cases[] = {
        {"a project with rights", 1, true, {{group_, int32_t(D)}}},
        {"a project without rights", 2, false, {}},
    };
    uint32_t id = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InstElem *task = IE_Create(tasks);
        IE_SetId(task, T_LONGLONG{id++, 0});
        set_father(task, c.project);
        ERR_Reset();
        EXPECT_EQ(ENV_SetACLForInstElem(env_, task) != FALSE, c.result) << last_report();
        AccessControlList *list = IE_GetAccessControlList(task);
        EXPECT_EQ(grants_of(list), c.grants);
        releaseRef(list);
        releaseRef(task);
    }
    releaseRef(granting);
    releaseRef(bare);
}

// A new instance of an element with instance security and no initial
// rights anywhere takes its father instance's entries: a copy of the list
// when it has none, the entries added to its own list otherwise.
TEST_F(InstanceFathers, NewInstanceTakesItsFathersList)
{
    ENV_SetInitialRights(env_, nullptr);
    const Family f = family("New", 2);
    AccessControlList *reads = list_for(R);
    InstElem *father = stored(f.father, 1, "F1", reads);
    const std::set<std::pair<uint32_t, int32_t>> fathers = grants_of(reads);
    ACL_Delete(reads);
    struct Case {
        const char *what;
        uint32_t ownRights;  // 0: no list of its own
        std::set<std::pair<uint32_t, int32_t>> grants;
    };
    const Case cases[] = {
        {"without a list", 0, fathers},
        {"with a list", U, {{other_, int32_t(R)}, {group_, int32_t(R)}, {group_, int32_t(U)}}},
    };
    uint32_t id = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InstElem *child = IE_Create(f.child);
        IE_SetId(child, T_LONGLONG{id++, 0});
        set_father(child, 1);
        if (c.ownRights) {
            AccessControlList *own = ACL_Create();
            ACL_AppendEntry(own, AccessControlListEntryCreate(0, 0, 0, KeycodeGet(group_, 0, int32_t(c.ownRights))));
            IE_SetAccessControlList(child, own);
            ACL_Delete(own);
        }
        EXPECT_TRUE(ENV_SetACLForInstElem(env_, child)) << last_report();
        AccessControlList *list = IE_GetAccessControlList(child);
        EXPECT_EQ(grants_of(list), c.grants);
        releaseRef(list);
        AccessControlList *original = IE_GetAccessControlList(father);
        EXPECT_EQ(grants_of(original), fathers) << "the father's list stays as it was";
        releaseRef(original);
        releaseRef(child);
    }
    InstElem *orphan = IE_Create(f.child);
    ERR_Reset();
    EXPECT_FALSE(ENV_SetACLForInstElem(env_, orphan)) << "no father, nothing to take";
    EXPECT_TRUE(ERR_isOccured());
    AccessControlList *none = IE_GetAccessControlList(orphan);
    EXPECT_EQ(none, nullptr);
    releaseRef(none);
    releaseRef(orphan);
    releaseRef(father);
}

}  // namespace

}  // namespace rights_checks_test
