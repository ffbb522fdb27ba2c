// Access-control lists: their entries, sorting and lookups, the rights a
// user's keys have on a list, the changes of one group's rights and the
// initial rights a list takes, and the argument checks of the operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ivrel_access_control.h"
#include "ivrel_access_keys.h"
#include "ivrel_error.h"
#include "ivrel_initial_rights.h"
#include "ivrel_keycode.h"
#include "ivrel_object.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_user_group.h"
#include "platform/thread.h"
#include "support/test_support.h"

namespace access_control_test {

namespace {

using namespace ivtest;

constexpr uint32_t R = ACL_RIGHT_READ, U = ACL_RIGHT_UPDATE, D = ACL_RIGHT_DELETE;

std::vector<int32_t> keycodes(AccessControlList *list)
{
    std::vector<int32_t> found;
    for (int32_t i = 0; i < ACL_GetCount(list); ++i)
        found.push_back(ACL_GetEntry(list, i)->keycode);
    return found;
}

// A list, the keycode table in use meanwhile, and user groups of their own
// (the table and its counter are the process's).
class AccessControl : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        KeycodeBegin();
        list_ = ACL_Create();
        ASSERT_NE(list_, nullptr);
    }
    void TearDown() override
    {
        ACL_Delete(list_);
        KeycodeDelete();
    }
    void append(std::initializer_list<int32_t> codes)
    {
        for (int32_t code : codes)
            ASSERT_TRUE(ACL_AppendEntry(list_, AccessControlListEntryCreate(0, 0, 0, code)));
    }
    static uint32_t new_group()
    {
        static uint32_t next = 71000;
        return next++;
    }
    static int32_t code(uint32_t group, uint32_t rights) { return KeycodeGet(group, 0, static_cast<int32_t>(rights)); }

    AccessControlList *list_ = nullptr;
};

// Appends leave the list unsorted; the first lookup sorts it and drops the
// repeats.  An explicit sort of a sorted list answers false.
// A new list is its creator's only in multi-threaded mode, and listed among
// the creator's objects then, so that detaching them gives it up; made in
// single-threaded mode it stays free, for whichever thread takes it later.
TEST_F(AccessControl, NewListBelongsToItsCreatorOnlyAsOneOfItsObjects)
{
    EXPECT_EQ(ACL_GetUsedByThread(list_), 0u) << "made in single-threaded mode";
    SetMultithreaded(TRUE);
    ThreadStart();
    AccessControlList *shared = ACL_Create();
    EXPECT_EQ(ACL_GetUsedByThread(shared), plat::thread_id());
    ThreadDetach();
    EXPECT_EQ(ACL_GetUsedByThread(shared), 0u) << "given up with the thread's objects";
    SetMultithreaded(FALSE);
    ACL_Delete(shared);
}

TEST_F(AccessControl, LookupsSortAndDropRepeatedKeycodes)
{
    append({5, 3, 5, 9});
    EXPECT_EQ(keycodes(list_), (std::vector<int32_t>{5, 3, 5, 9}));
    EXPECT_TRUE(ACL_SearchForKeycode(list_, 3));
    EXPECT_FALSE(ACL_SearchForKeycode(list_, 4));
    EXPECT_EQ(keycodes(list_), (std::vector<int32_t>{3, 5, 9}));
    EXPECT_FALSE(ACL_Sort(list_));

    append({-2, 9, 9});
    EXPECT_TRUE(ACL_Sort(list_));
    EXPECT_EQ(keycodes(list_), (std::vector<int32_t>{-2, 3, 5, 9}));
    EXPECT_TRUE(ACL_SearchForKeycode(list_, -2));

    AccessControlList *copy = ACL_Copy(list_);
    EXPECT_EQ(keycodes(copy), keycodes(list_));
    EXPECT_FALSE(ACL_Sort(copy));  // the copy keeps the sorted mark
    ACL_Delete(copy);
}

// The rights of a user's keys: the OR over the keys whose keycodes stand in
// the list; slots behind the key list's count add nothing.
TEST_F(AccessControl, RightsOfKeysAreTheOrOfTheMatchingKeys)
{
    append({7, 12});
    AccessKeyList *keys = AccessKeyListCreate(8);
    const AccessKey zero{0, 0}, seven{7, int32_t(R | U)}, eight{8, int32_t(D)}, twelve{12, 16};
    for (const AccessKey *key : {&zero, &seven, &eight})
        AccessKeyListAddElement(keys, key);
    EXPECT_EQ(ACL_GetAccessRight(list_, keys), R | U);
    EXPECT_TRUE(ACL_CheckAccessRight(list_, keys, U));
    EXPECT_TRUE(ACL_CheckAccessRight(list_, keys, U | D));
    EXPECT_FALSE(ACL_CheckAccessRight(list_, keys, D));

    keys->keys[5] = twelve;  // behind the count
    EXPECT_EQ(ACL_GetAccessRight(list_, keys), R | U);
    AccessKeyListAddElement(keys, &twelve);
    EXPECT_EQ(ACL_GetAccessRight(list_, keys), R | U | 16);
    AccessKeyListDelete(keys);
}

struct UpdateCase {
    const char *what;
    std::vector<uint32_t> before;  // rights of the group's entries
    uint32_t rights;
    int32_t mode;
    std::vector<uint32_t> after;  // rights of the group's entries, ascending keycodes
};

// Each case with a group of its own, so that the keycodes the table holds
// for the group are those the case makes.  Another group's entry stays.
TEST_F(AccessControl, UpdatesReplaceTheGroupsKeycodes)
{
    const UpdateCase cases[] = {
        {"add READ to READ|UPDATE keeps it and adds READ", {R | U}, R, ACL_MODE_ADD, {R | U, R}},
        {"add DELETE widens READ|UPDATE", {R | U}, D, ACL_MODE_ADD, {R | U | D}},
        {"add to a group without keys", {}, U, ACL_MODE_ADD, {U}},
        {"remove READ from READ alone", {R}, R, ACL_MODE_REMOVE, {}},
        {"remove READ from READ|UPDATE leaves UPDATE", {R | U}, R, ACL_MODE_REMOVE, {U}},
        {"remove for a group without keys", {}, R, ACL_MODE_REMOVE, {}},
        {"set 0 removes every entry of the group", {R, R | U}, 0, ACL_MODE_SET, {}},
        {"set replaces the entries", {R, D}, U, ACL_MODE_SET, {U}},
        {"set 0 for a group without keys adds nothing", {}, 0, ACL_MODE_SET, {}},
        {"another mode changes nothing", {R}, U, 7, {R}},
    };
    const uint32_t other = new_group();
    for (const UpdateCase &c : cases) {
        SCOPED_TRACE(c.what);
        ACL_Delete(list_);
        list_ = ACL_Create();
        const uint32_t group = new_group();
        append({code(other, R)});
        for (uint32_t rights : c.before)
            append({code(group, rights)});
        EXPECT_TRUE(ACL_UpdateAccessRight(list_, group, 0, c.rights, c.mode));
        std::vector<int32_t> expected;
        for (uint32_t rights : c.after)
            expected.push_back(code(group, rights));
        expected.push_back(code(other, R));
        std::sort(expected.begin(), expected.end());
        ACL_Sort(list_);
        EXPECT_EQ(keycodes(list_), expected);
    }
}

// Initial rights meant for any element or for this one join the list, each
// keycode once; those of another element do not.
TEST_F(AccessControl, InitialRightsOfTheElementJoinOnce)
{
    const uint32_t group = new_group();
    InitialRightSequence *rights = InitialRightSequenceCreate(4);
    rights->entries[0] = InitialRightEntry{group, 0, R, 0};
    rights->entries[1] = InitialRightEntry{group, 0, R | U, 5};
    rights->entries[2] = InitialRightEntry{group, 0, D, 6};
    rights->count = 3;
    EXPECT_TRUE(ACL_AddInitialRights(list_, rights, 5));
    EXPECT_TRUE(ACL_AddInitialRights(list_, rights, 5));
    std::vector<int32_t> expected{code(group, R), code(group, R | U)};
    std::sort(expected.begin(), expected.end());
    ACL_Sort(list_);
    EXPECT_EQ(keycodes(list_), expected);
    EXPECT_FALSE(ACL_SearchForKeycode(list_, code(group, D)));

    rights->count = 0;
    EXPECT_TRUE(ACL_AddInitialRights(list_, rights, 5));
    InitialRightSequenceDelete(rights);
}

TEST_F(AccessControl, PrintTracesTheKeycodes)
{
    DebugLevel level(1);
    TraceCapture trace;
    EXPECT_FALSE(ACL_Print(list_));
    append({4, 2});
    EXPECT_TRUE(ACL_Print(list_));
    const std::vector<std::string> calls = trace.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "Empty Value List.\n");
    EXPECT_EQ(calls[1], "Access control list\nKeycode\n4\n2\n");
}

TEST_F(AccessControl, BadArgumentsAreReported)
{
    AccessKeyList *keys = AccessKeyListCreate(2);
    AccessControlListEntry entry{1};
    append({1});
    UserGroup *group = UG_Create(1);
    AccessControlList *notList = reinterpret_cast<AccessControlList *>(group);
    const std::string wrong = "expected: ACL, input: " + std::to_string(OBJ_USERGROUP);
    expect_failing_calls({
        failing_call(
            "count of none", [] { return ACL_GetCount(nullptr); }, -1, AO_NO_OBJECT, "AccessControlList"),
        failing_call(
            "entry out of range", [&] { return ACL_GetEntry(list_, 1); }, nullptr, AO_ARRAY_ERROR, "ACL_GetEntry"),
        failing_call(
            "negative position", [&] { return ACL_GetEntry(list_, -1); }, nullptr, AO_ARRAY_ERROR, "ACL_GetEntry"),
        failing_call(
            "append of no entry", [&] { return ACL_AppendEntry(list_, nullptr); }, FALSE, AO_WRONG_ARGUMENTS,
            "ACL_AppendEntry"),
        failing_call(
            "compare with none", [&] { return ACL_CompareEntry(&entry, nullptr); }, -999, AO_WRONG_ARGUMENTS,
            "ACL_CompareEntry"),
        failing_call(
            "check without keys", [&] { return ACL_CheckAccessRight(list_, nullptr, R); }, FALSE, AO_WRONG_ARGUMENTS,
            "ACL_CheckAccessRight"),
        failing_call(
            "check of no rights", [&] { return ACL_CheckAccessRight(list_, keys, 0); }, FALSE, AO_WRONG_ARGUMENTS,
            "ACL_CheckAccessRight"),
        failing_call(
            "rights without keys", [&] { return ACL_GetAccessRight(list_, nullptr); }, 0u, AO_WRONG_ARGUMENTS,
            "ACL_GetAccessRight"),
        failing_call(
            "no initial rights", [&] { return ACL_AddInitialRights(list_, nullptr, 1); }, FALSE, AO_WRONG_ARGUMENTS,
            "ACL_AddInitialRights"),
        failing_call(
            "search in another kind", [&] { return ACL_SearchForKeycode(notList, 1); }, FALSE, AO_WRONG_OBJECT,
            wrong.c_str()),
        failing_call(
            "owner of none", [] { return ACL_GetUsedByThread(nullptr); }, 0u, AO_NO_OBJECT, "Access Control List"),
    });
    AccessKeyListDelete(keys);
    UG_Delete(group);
}

}  // namespace

}  // namespace access_control_test
