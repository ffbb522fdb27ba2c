// Running out of memory in user groups, one allocation at a time: each call
// runs with its first, second, ... allocation failing until it runs with
// none failing.  A call either does all it should or fails with a report
// and leaves the group as it was; everything a step got is given back.
#include "allocation_walk.h"

#include "ivrel_access_keys.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_keycode.h"
#include "ivrel_stream.h"
#include "ivrel_user_group.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace alloc_failure_user_group_test {

namespace {

using namespace ivtest::alloc_walk;

std::vector<int32_t> ids_of(UserGroup *group)
{
    LongStream *stream = UG_GetUserGroups(group);
    std::vector<int32_t> ids;
    if (stream)
        ids.assign(stream->stream, stream->stream + stream->count);
    LongStreamDelete(stream);
    return ids;
}

// A group holding the ids 1 to `count`.
UserGroup *group_of(int32_t count)
{
    UserGroup *group = UG_Create(count);
    for (int32_t id = 1; id <= count; ++id)
        UG_Add(group, static_cast<uint32_t>(id), 0);
    return group;
}

class UserGroupAllocationFailure : public ivtest::KernelTest {};

TEST_F(UserGroupAllocationFailure, CreateAndAdd)
{
    walk([&](int64_t n) {
        UserGroup *made = with_failure_at(n, [] { return UG_Create(3); });
        if (made)
            EXPECT_EQ(ids_of(made), (std::vector<int32_t>{-1}));
        else
            expect_reported();
        UG_Delete(made);

        // The 17th id needs a larger array.
        UserGroup *full = UG_Create(0);
        std::vector<int32_t> want;
        for (int32_t id = 1; id <= 16; ++id) {
            UG_Add(full, static_cast<uint32_t>(id), 0);
            want.push_back(id);
        }
        const ivbool added = with_failure_at(n, [&] { return UG_Add(full, 17, 0); });
        if (added) {
            want.push_back(17);
        } else {
            expect_reported();
        }
        EXPECT_EQ(ids_of(full), want);
        UG_Delete(full);
    });
}

TEST_F(UserGroupAllocationFailure, Readers)
{
    ASSERT_TRUE(KeycodeBegin());
    const int32_t keycode = KeycodeGet(8802, 0, 1);
    UserGroup *group = group_of(3);
    UG_Add(group, 8802, 0);
    walk([&](int64_t n) {
        LongStream *stream = with_failure_at(n, [&] { return UG_GetUserGroups(group); });
        if (stream)
            EXPECT_EQ(stream->count, 4);
        else
            expect_reported();
        LongStreamDelete(stream);

        // The cached text is made again in every round.
        UG_SetIdString(group, nullptr);
        char *text = with_failure_at(n, [&] { return UG_GetIdString(group, FALSE); });
        if (text)
            EXPECT_STREQ(text, "1, 2, 3, 8802");
        else
            expect_reported();
        std::free(text);

        AccessKeyList *keys = with_failure_at(n, [&] { return UG_GetAccessKeyList(group); });
        if (keys) {
            ASSERT_EQ(keys->count, 2);
            EXPECT_EQ(keys->keys[1].keycode, keycode);
        } else {
            expect_reported();
        }
        AccessKeyListDelete(keys);
    });
    UG_Delete(group);
    KeycodeDelete();
}

TEST_F(UserGroupAllocationFailure, EnvironmentGroupsFromAStream)
{
    Environment *environment = ENV_Create(nullptr, nullptr);
    LongStream *ids = LongStreamCreate(20);
    for (int32_t i = 0; i < 20; ++i)
        ids->stream[i] = i + 1;
    walk([&](int64_t n) {
        const ivbool set = with_failure_at(n, [&] { return ENV_SetUserGroups(environment, ids); });
        if (!set)
            expect_reported();
        LongStream *got = ENV_GetUserGroups(environment);
        if (set) {
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->count, 20);
        }
        LongStreamDelete(got);
    });
    LongStreamDelete(ids);
    ENV_Delete(environment);
}

}  // namespace

}  // namespace alloc_failure_user_group_test
