// User groups: the ids and their placeholder, the cached id text, the
// user's access keys, the pending id-list check, the argument checks and
// the environment's user-group fields.
#include "ivrel_access_keys.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_keycode.h"
#include "ivrel_object.h"
#include "ivrel_sql.h"
#include "ivrel_stream.h"
#include "ivrel_user_group.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace user_group_test {

namespace {

using ivtest::last_report;
using ivtest::Reported;
using ivtest::take;

// The ids as the long stream gives them (low words).
std::vector<int32_t> ids_of(UserGroup *group)
{
    LongStream *stream = UG_GetUserGroups(group);
    std::vector<int32_t> ids;
    if (stream)
        ids.assign(stream->stream, stream->stream + stream->count);
    LongStreamDelete(stream);
    return ids;
}

std::string id_text(UserGroup *group) { return take(UG_GetIdString(group, FALSE)).value_or("<null>"); }

class UserGroupTest : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        group = UG_Create(2);
        ASSERT_NE(group, nullptr);
    }
    void TearDown() override { UG_Delete(group); }

    UserGroup *group = nullptr;
};

// A new group holds only the placeholder; the first id replaces it, later
// ones are appended in order, an id present is not added again.
TEST_F(UserGroupTest, FirstIdReplacesThePlaceholderAndIdsStayUnique)
{
    EXPECT_EQ(ids_of(group), (std::vector<int32_t>{-1}));
    EXPECT_EQ(id_text(group), "-1");
    EXPECT_TRUE(UG_Add(group, 7, 0));
    EXPECT_EQ(ids_of(group), (std::vector<int32_t>{7}));
    EXPECT_TRUE(UG_Add(group, 9, 0));
    EXPECT_TRUE(UG_Add(group, 7, 0));
    EXPECT_EQ(ids_of(group), (std::vector<int32_t>{7, 9}));
    // The placeholder is an id like others once a real id is there.
    EXPECT_TRUE(UG_Add(group, 0xffffffffu, 0xffffffffu));
    EXPECT_EQ(ids_of(group), (std::vector<int32_t>{7, 9, -1}));
}

// The array grows past its first capacity, whatever the expected count.
TEST_F(UserGroupTest, GrowsPastItsCapacity)
{
    for (int32_t expected : {-5, 0, 1, 3}) {
        UserGroup *many = UG_Create(expected);
        ASSERT_NE(many, nullptr);
        std::vector<int32_t> want;
        for (int32_t id = 1; id <= 40; ++id) {
            EXPECT_TRUE(UG_Add(many, static_cast<uint32_t>(id), 0));
            want.push_back(id);
        }
        EXPECT_EQ(ids_of(many), want) << expected;
        UG_Delete(many);
    }
}

// The text is built once and rebuilt after an addition; the shared text is
// the group's own, the other a copy; 64-bit ids keep their whole value in
// the text and are narrowed in the stream.
TEST_F(UserGroupTest, IdStringIsCachedUntilAnIdIsAdded)
{
    UG_Add(group, 7, 0);
    UG_Add(group, 9, 0);
    EXPECT_EQ(UG_GetAvailableIdString(group), nullptr);
    char *shared = UG_GetIdString(group, TRUE);
    ASSERT_NE(shared, nullptr);
    EXPECT_STREQ(shared, "7, 9");
    EXPECT_EQ(UG_GetIdString(group, TRUE), shared);
    EXPECT_EQ(UG_GetAvailableIdString(group), shared);
    char *copy = UG_GetIdString(group, FALSE);
    EXPECT_NE(copy, shared);
    EXPECT_STREQ(copy, "7, 9");
    std::free(copy);

    UG_Add(group, 0, 1);
    EXPECT_EQ(UG_GetAvailableIdString(group), nullptr);
    EXPECT_EQ(id_text(group), "7, 9, 4294967296");
    EXPECT_EQ(ids_of(group), (std::vector<int32_t>{7, 9, 0}));

    char *mine = static_cast<char *>(std::malloc(4));
    std::strcpy(mine, "abc");
    EXPECT_TRUE(UG_SetIdString(group, mine));
    EXPECT_EQ(UG_GetIdString(group, TRUE), mine);
    EXPECT_TRUE(UG_SetIdString(group, nullptr));
    EXPECT_EQ(UG_GetAvailableIdString(group), nullptr);
    EXPECT_EQ(id_text(group), "7, 9, 4294967296");
}

// The ids as the value list of an SQL IN condition: at most 990 to a list,
// the text cached in the group until an id is added.
TEST_F(UserGroupTest, SqlValueListsHoldAtMost990Ids)
{
    std::string expected991;
    for (int32_t i = 1; i <= 991; ++i)
        expected991 += (i == 1 ? "" : i == 991 ? ") OR SVCACLI.USERGROUPID IN (" : ", ") + std::to_string(i);
    struct Case {
        const char *what;
        int32_t first, last;  // the ids first..last added; 0, 0: none
        std::string text;
    };
    const Case cases[] = {
        {"no group but the placeholder", 0, 0, "-1"},
        {"two groups", 7, 8, "7, 8"},
        {"990 ids in one list", 1, 990, expected991.substr(0, expected991.find(")"))},
        {"991 ids in two lists", 1, 991, expected991},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UserGroup *made = UG_Create(0);
        for (int32_t id = c.first; c.first > 0 && id <= c.last; ++id)
            ASSERT_TRUE(UG_Add(made, static_cast<uint32_t>(id), 0));
        const char *text = SQL_GetUsergroupIdString(made);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), c.text);
        EXPECT_EQ(SQL_GetUsergroupIdString(made), text) << "the cached text";
        ASSERT_TRUE(UG_Add(made, 5000, 0));
        const char *again = SQL_GetUsergroupIdString(made);
        ASSERT_NE(again, nullptr);
        EXPECT_NE(std::string(again).find("5000"), std::string::npos) << "built again after an id was added";
        UG_Delete(made);
    }
    ERR_Reset();
    EXPECT_EQ(SQL_GetUsergroupIdString(nullptr), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_NO_OBJECT);
}

// The plain id text and the SQL value lists are cached apart: whichever is
// asked first, each answers its own text, also after an id is added.
TEST_F(UserGroupTest, PlainAndSqlTextsAreKeptApart)
{
    std::string plain;
    std::string sql;
    for (int32_t i = 1; i <= 991; ++i) {
        plain += (i == 1 ? "" : ", ") + std::to_string(i);
        sql += (i == 1 ? "" : i == 991 ? ") OR SVCACLI.USERGROUPID IN (" : ", ") + std::to_string(i);
    }
    plain += ", 4294967303";  // a group id above 32 bits, whole
    sql += ", 7";             // its low word
    for (const bool sqlFirst : {true, false}) {
        SCOPED_TRACE(sqlFirst ? "SQL text first" : "plain text first");
        UserGroup *made = UG_Create(0);
        for (uint32_t id = 1; id <= 991; ++id)
            ASSERT_TRUE(UG_Add(made, id, 0));
        ASSERT_TRUE(UG_Add(made, 7, 1));
        for (int round = 0; round < 2; ++round) {
            if (sqlFirst) {
                ASSERT_NE(SQL_GetUsergroupIdString(made), nullptr);
            }
            EXPECT_EQ(id_text(made), plain);
            const char *shared = UG_GetIdString(made, TRUE);
            ASSERT_NE(shared, nullptr);
            EXPECT_EQ(std::string(shared), plain);
            const char *text = SQL_GetUsergroupIdString(made);
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::string(text), sql);
            EXPECT_EQ(UG_GetAvailableIdString(made), shared) << "the plain text stays as it was";
            // An added id makes both stale; each is built again on its own.
            ASSERT_TRUE(UG_Add(made, 5000, 0));
            plain += ", 5000";
            sql += ", 5000";
        }
        plain.resize(plain.size() - 2 * std::string(", 5000").size());
        sql.resize(sql.size() - 2 * std::string(", 5000").size());
        UG_Delete(made);
    }
}

TEST(UserGroupActions, NamesOfTheRightsBits)
{
    const struct {
        int32_t right;
        const char *name;
    } cases[] = {{1, "READ"},
                 {2, "UPDATE"},
                 {4, "INSERT"},
                 {8, "DELETE"},
                 {16, "GRANT"},
                 {0, "Unknown security action"},
                 {3, "Unknown security action"},
                 {32, "Unknown security action"},
                 {-1, "Unknown security action"}};
    for (const auto &c : cases)
        EXPECT_STREQ(UG_GetActionString(c.right), c.name) << c.right;
}

// The user's keys: the zero key first, then each group's rows of the
// keycode table; a group without rows adds nothing.
TEST_F(UserGroupTest, AccessKeysCollectEveryGroupsRows)
{
    ASSERT_TRUE(KeycodeBegin());
    const int32_t read5 = KeycodeGet(9105, 0, 1);
    const int32_t update5 = KeycodeGet(9105, 0, 3);
    const int32_t read7 = KeycodeGet(9107, 0, 1);
    UG_Add(group, 9105, 0);
    UG_Add(group, 9106, 0);
    UG_Add(group, 9107, 0);
    AccessKeyList *keys = UG_GetAccessKeyList(group);
    ASSERT_NE(keys, nullptr);
    std::vector<std::pair<int32_t, int32_t>> got;
    for (int32_t i = 0; i < keys->count; ++i)
        got.emplace_back(keys->keys[i].keycode, keys->keys[i].rights);
    EXPECT_EQ(got, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {read5, 1}, {update5, 3}, {read7, 1}}));
    AccessKeyListDelete(keys);

    UserGroup *none = UG_Create(0);
    keys = UG_GetAccessKeyList(none);
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->count, 1);
    EXPECT_EQ(keys->keys[0].keycode, 0);
    AccessKeyListDelete(keys);
    UG_Delete(none);
    KeycodeDelete();
}

// Without a pending check there is nothing to hand out; an answer of more
// ids than are pending is refused without a report.
TEST_F(UserGroupTest, PendingCheckOfANewGroup)
{
    int32_t count = -7;
    EXPECT_EQ(UG_GetApplElem(group), nullptr);
    EXPECT_EQ(UG_GetIdList(group, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(UG_GetRight(group), 0u);
    const T_LONGLONG ids[1] = {{3, 0}};
    ERR_Reset();
    EXPECT_FALSE(UG_UpdateIdList(group, 1, ids));
    EXPECT_FALSE(UG_UpdateIdList(group, -1, ids));
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_TRUE(UG_UpdateIdList(group, 0, ids));
    EXPECT_TRUE(UG_UpdateIdList(group, 5, nullptr));
    EXPECT_EQ(UG_GetIdList(group, &count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(UserGroupTest, ArgumentChecks)
{
    Environment *other = ENV_Create(nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    auto *wrong = reinterpret_cast<UserGroup *>(other);
    int32_t count = 0;
    const Reported missing{AO_NO_OBJECT, "UserGroup"};
    const Reported wrongKind{AO_WRONG_OBJECT, "expected: UG, input: 1010"};
    for (UserGroup *bad : {static_cast<UserGroup *>(nullptr), wrong}) {
        const Reported want = bad ? wrongKind : missing;
        const ivtest::FailingCall calls[] = {
            ivtest::failing_call(
                "UG_Add", [&] { return UG_Add(bad, 1, 0); }, FALSE, want.code, want.parameter.c_str()),
            ivtest::failing_call(
                "UG_Delete", [&] { return UG_Delete(bad); }, FALSE, want.code, want.parameter.c_str()),
            ivtest::failing_call(
                "UG_IncreaseRef", [&] { return UG_IncreaseRef(bad); }, FALSE, want.code, want.parameter.c_str()),
            ivtest::failing_call(
                "UG_Copy", [&] { return UG_Copy(bad); }, nullptr, want.code, want.parameter.c_str()),
            ivtest::failing_call(
                "UG_GetUserGroups", [&] { return UG_GetUserGroups(bad); }, nullptr, want.code, want.parameter.c_str()),
            ivtest::failing_call(
                "UG_GetAccessKeyList", [&] { return UG_GetAccessKeyList(bad); }, nullptr, want.code,
                want.parameter.c_str()),
            ivtest::failing_call(
                "UG_GetIdString", [&] { return UG_GetIdString(bad, TRUE); }, nullptr, want.code,
                want.parameter.c_str()),
            ivtest::failing_call(
                "UG_GetAvailableIdString", [&] { return UG_GetAvailableIdString(bad); }, nullptr, want.code,
                want.parameter.c_str()),
            ivtest::failing_call(
                "UG_SetIdString", [&] { return UG_SetIdString(bad, nullptr); }, FALSE, want.code,
                want.parameter.c_str()),
            ivtest::failing_call(
                "UG_GetApplElem", [&] { return UG_GetApplElem(bad); }, nullptr, want.code, want.parameter.c_str()),
            ivtest::failing_call(
                "UG_GetIdList", [&] { return UG_GetIdList(bad, &count); }, nullptr, want.code, want.parameter.c_str()),
            ivtest::failing_call(
                "UG_GetRight", [&] { return UG_GetRight(bad); }, 0u, want.code, want.parameter.c_str()),
            ivtest::failing_call(
                "UG_UpdateIdList", [&] { return UG_UpdateIdList(bad, 0, nullptr); }, FALSE, want.code,
                want.parameter.c_str()),
        };
        ivtest::expect_failing_calls(calls);
    }
    const ivtest::FailingCall own[] = {
        ivtest::failing_call(
            "UG_Copy", [&] { return UG_Copy(group); }, nullptr, AO_NOT_IMPLEMENTED, "Copy of usergroup object"),
        ivtest::failing_call(
            "UG_GetIdList", [&] { return UG_GetIdList(group, nullptr); }, nullptr, AO_WRONG_ARGUMENTS, "UG_GetIdList"),
    };
    ivtest::expect_failing_calls(own);
    ENV_Delete(other);
}

TEST_F(UserGroupTest, PrintTracesThatItIsNotImplemented)
{
    Environment *other = ENV_Create(nullptr, nullptr);
    const struct {
        UserGroup *group;
        const char *trace;
        uint32_t code;
    } cases[] = {
        {group, "UG_Print: Not implemented\n", 0},
        {nullptr, "UG_Print: No Object.\n", AO_NO_OBJECT},
        {reinterpret_cast<UserGroup *>(other), "UG_Print: Wrong Object Type.\n", AO_WRONG_OBJECT},
    };
    for (const auto &c : cases) {
        ERR_Reset();
        EXPECT_EQ(ivtest::trace_text([&] { EXPECT_FALSE(UG_Print(c.group)); }), c.trace);
        if (c.code)
            EXPECT_EQ(ERR_GetLast(), c.code) << c.trace;
        else
            EXPECT_FALSE(ERR_isOccured()) << c.trace;
    }
    ENV_Delete(other);
}

// Two threads share a group: one adds ids while the other reads them and
// their text; every read sees the ids added so far, in order.
TEST_F(UserGroupTest, ThreadsShareAGroup)
{
    constexpr int32_t kIds = 2000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int32_t id = 1; id <= kIds; ++id)
            UG_Add(group, static_cast<uint32_t>(id), 0);
        done = true;
    });
    std::thread reader([&] {
        int32_t failures = 0;
        while (!done) {
            const std::vector<int32_t> ids = ids_of(group);
            const bool placeholder = ids == std::vector<int32_t>{-1};
            for (size_t i = 0; !placeholder && i < ids.size(); ++i)
                failures += ids[i] != static_cast<int32_t>(i) + 1;
            const std::string text = id_text(group);
            failures += text.empty() || text == "<null>";
        }
        EXPECT_EQ(failures, 0);
    });
    writer.join();
    reader.join();
    EXPECT_EQ(ids_of(group).size(), static_cast<size_t>(kIds));
    EXPECT_EQ(id_text(group).substr(0, 9), "1, 2, 3, ");
}

// ---- the environment's fields ---------------------------------------------------------

class EnvUserGroupTest : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        environment = ENV_Create(nullptr, nullptr);
        ASSERT_NE(environment, nullptr);
    }
    void TearDown() override { ENV_Delete(environment); }

    Environment *environment = nullptr;
};

// The environment holds a reference of its own: the group outlives the
// caller's reference and is given back with the environment.
TEST_F(EnvUserGroupTest, SetAndGetTheGroupObject)
{
    EXPECT_EQ(ENV_GetUserGroupObject(environment), nullptr);
    ERR_Reset();
    EXPECT_EQ(ENV_GetUserGroups(environment), nullptr);
    EXPECT_FALSE(ERR_isOccured());

    UserGroup *group = UG_Create(1);
    UG_Add(group, 42, 0);
    EXPECT_TRUE(ENV_SetUserGroupObject(environment, group));
    UG_Delete(group);
    UserGroup *got = ENV_GetUserGroupObject(environment);
    EXPECT_EQ(got, group);
    EXPECT_EQ(ids_of(got), (std::vector<int32_t>{42}));
    LongStream *stream = ENV_GetUserGroups(environment);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(std::vector<int32_t>(stream->stream, stream->stream + stream->count), (std::vector<int32_t>{42}));
    LongStreamDelete(stream);

    EXPECT_TRUE(ENV_SetUserGroupObject(environment, nullptr));
    EXPECT_EQ(ENV_GetUserGroupObject(environment), nullptr);
    // The caller's reference is the last one now.
    EXPECT_TRUE(ENV_SetUserGroupObject(environment, got));
    UG_Delete(got);
}

// Setting the ids from a stream: each sign-extended, the answer that of
// the last addition; the group keeps its own copy of the ids.
TEST_F(EnvUserGroupTest, SetGroupsFromAStream)
{
    LongStream *stream = LongStreamCreate(3);
    stream->stream[0] = 5;
    stream->stream[1] = -3;
    stream->stream[2] = 5;
    EXPECT_TRUE(ENV_SetUserGroups(environment, stream));
    stream->stream[0] = 99;
    UserGroup *group = ENV_GetUserGroupObject(environment);
    EXPECT_EQ(id_text(group), "5, -3");
    UG_Delete(group);

    EXPECT_FALSE(ENV_SetUserGroups(environment, nullptr));
    EXPECT_EQ(ENV_GetUserGroupObject(environment), nullptr);

    LongStream empty{0, nullptr};
    EXPECT_FALSE(ENV_SetUserGroups(environment, &empty));
    group = ENV_GetUserGroupObject(environment);
    EXPECT_EQ(ids_of(group), (std::vector<int32_t>{-1}));
    UG_Delete(group);
    LongStreamDelete(stream);
}

TEST_F(EnvUserGroupTest, ArgumentChecks)
{
    UserGroup *wrong = UG_Create(0);
    auto *other = reinterpret_cast<Environment *>(wrong);
    for (Environment *bad : {static_cast<Environment *>(nullptr), other}) {
        const uint32_t code = bad ? AO_WRONG_OBJECT : AO_NO_OBJECT;
        const char *lower = bad ? "expected: ENV, input: 1026" : "Environment";
        const char *upper = bad ? "Expected: ENV, input: 1026" : "Environment";
        const ivtest::FailingCall calls[] = {
            ivtest::failing_call(
                "ENV_GetUserGroupObject", [&] { return ENV_GetUserGroupObject(bad); }, nullptr, code, lower),
            ivtest::failing_call(
                "ENV_SetUserGroupObject", [&] { return ENV_SetUserGroupObject(bad, nullptr); }, FALSE, code, upper),
            ivtest::failing_call(
                "ENV_GetUserGroups", [&] { return ENV_GetUserGroups(bad); }, nullptr, code, lower),
            ivtest::failing_call(
                "ENV_SetUserGroups", [&] { return ENV_SetUserGroups(bad, nullptr); }, FALSE, code, upper),
        };
        ivtest::expect_failing_calls(calls);
    }
    UG_Delete(wrong);
}

// A session's threads replace and read the environment's group at once.
TEST_F(EnvUserGroupTest, ThreadsReplaceAndReadTheGroup)
{
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int32_t i = 0; i < 2000; ++i) {
            UserGroup *group = UG_Create(1);
            UG_Add(group, static_cast<uint32_t>(i + 1), 0);
            ENV_SetUserGroupObject(environment, group);
            UG_Delete(group);
        }
        done = true;
    });
    std::thread reader([&] {
        int32_t failures = 0;
        while (!done) {
            UserGroup *group = ENV_GetUserGroupObject(environment);
            if (group) {
                failures += ids_of(group).size() != 1;
                UG_Delete(group);
            }
        }
        EXPECT_EQ(failures, 0);
    });
    writer.join();
    reader.join();
    UserGroup *last = ENV_GetUserGroupObject(environment);
    EXPECT_EQ(ids_of(last), (std::vector<int32_t>{2000}));
    UG_Delete(last);
}

}  // namespace

}  // namespace user_group_test
