// The authentication string of a session request: how it splits into
// pairs, which keys a client may set, and what reaches the service.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "internal/auth_pairs.h"
#include "ivrel_error.h"

namespace auth_pairs_test {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs split(const std::string &text)
{
    Pairs pairs;
    size_t position = 0;
    varnek::AuthPair pair;
    while (varnek::next_auth_pair(text, position, pair))
        pairs.emplace_back(std::string(pair.name), std::string(pair.value));
    return pairs;
}

struct SplitCase {
    const char *text;
    Pairs pairs;
};

class AuthPairSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(AuthPairSplit, GivesThePairsOfTheRule) { EXPECT_EQ(split(GetParam().text), GetParam().pairs); }

INSTANTIATE_TEST_SUITE_P(
    Cases, AuthPairSplit,
    testing::Values(SplitCase{"USER=alice,PASSWORD=wonderland", {{"USER", "alice"}, {"PASSWORD", "wonderland"}}},
                    // A comma ends a value only when a name and an "=" follow.
                    SplitCase{"PASSWORD=pw,USER=bob,", {{"PASSWORD", "pw"}, {"USER", "bob,"}}},
                    SplitCase{"USER=al,ice", {{"USER", "al,ice"}}}, SplitCase{"A=1,B,C=2", {{"A", "1,B"}, {"C", "2"}}},
                    SplitCase{"USER=a,,PASSWORD=b", {{"USER", "a,"}, {"PASSWORD", "b"}}},
                    // Equals signs in a value.
                    SplitCase{"PASSWORD=a=b,USER=c", {{"PASSWORD", "a=b"}, {"USER", "c"}}},
                    SplitCase{"USER==x", {{"USER", "=x"}}},
                    // An empty value, at a comma or at the end.
                    SplitCase{"USER=,PASSWORD=x", {{"USER", ""}, {"PASSWORD", "x"}}},
                    SplitCase{"USER=", {{"USER", ""}}},
                    // Blanks before a name are skipped, after it and around a value kept.
                    SplitCase{"  USER =x , PASSWORD= y ", {{"USER ", "x "}, {"PASSWORD", " y "}}},
                    SplitCase{"\tUSER=x,\n PASSWORD=y", {{"USER", "x"}, {"PASSWORD", "y"}}},
                    // No "=": nothing.
                    SplitCase{"", {}}, SplitCase{"justtext", {}}, SplitCase{"=x", {{"", "x"}}}));

// What reached the setter: key and value of each call.
Pairs g_stored;
bool g_refuse = false;

ivbool record(Service *, const char *key, const char *value) noexcept
{
    g_stored.emplace_back(key, value);
    return g_refuse ? FALSE : TRUE;
}

struct StoreCase {
    const char *auth;
    const char *reopenKey;
    Pairs stored;
    bool reopen;
    bool coSessions;
};

class AuthPairStore : public testing::TestWithParam<StoreCase> {
protected:
    void SetUp() override
    {
        g_stored.clear();
        g_refuse = false;
    }
};

TEST_P(AuthPairStore, StoresOnlyTheKeysAClientMaySet)
{
    const StoreCase &c = GetParam();
    varnek::AuthOutcome outcome;
    EXPECT_TRUE(varnek::store_auth_pairs(nullptr, c.auth, c.reopenKey, outcome, record));
    EXPECT_EQ(g_stored, c.stored);
    EXPECT_EQ(outcome.reopen, c.reopen);
    EXPECT_EQ(outcome.coSessionsAllowed, c.coSessions);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AuthPairStore,
    testing::Values(
        StoreCase{"USER=alice,PASSWORD=pw", nullptr, {{"USER", "alice"}, {"PASSWORD", "pw"}}, false, false},
        // Keys that would switch off checks or change the store are not stored.
        StoreCase{"USER=a,IGNORE_SECURITY=yes,IGNORE_AUTH=1,NOSECURITYACTIVE=YES,DATABASE=/tmp/x,OPENMODE=w",
                  nullptr,
                  {{"USER", "a"}},
                  false,
                  false},
        StoreCase{"user=a,Password=b", nullptr, {{"user", "a"}, {"Password", "b"}}, false, false},
        StoreCase{"USER =a", nullptr, {}, false, false},
        // The key REOPEN_VARIABLE names is a client's; only its exact name forces a reopen.
        StoreCase{"FRESH=1,USER=a", "FRESH", {{"FRESH", "1"}, {"USER", "a"}}, true, false},
        StoreCase{"fresh=1", "FRESH", {{"fresh", "1"}}, false, false}, StoreCase{"FRESH=1", nullptr, {}, false, false},
        // Co-sessions: exactly that name, TRUE in any case.
        StoreCase{"CREATE_COSESSION_ALLOWED=tRuE", nullptr, {{"CREATE_COSESSION_ALLOWED", "tRuE"}}, false, true},
        StoreCase{"CREATE_COSESSION_ALLOWED=yes", nullptr, {{"CREATE_COSESSION_ALLOWED", "yes"}}, false, false},
        StoreCase{"create_cosession_allowed=TRUE", nullptr, {{"create_cosession_allowed", "TRUE"}}, false, false}));

TEST(AuthPairStoreReport, ARefusedKeyIsNamedAndItsValueIsNot)
{
    g_stored.clear();
    g_refuse = false;
    varnek::AuthOutcome outcome;
    ASSERT_TRUE(varnek::store_auth_pairs(nullptr, "IGNORE_SECURITY=s3cret-value", nullptr, outcome, record));
    EXPECT_TRUE(g_stored.empty());
    EXPECT_EQ(ERR_GetLast(), AO_UNKNOWN_KEYWORD_VALUE);
    char *parameter = ERR_GetLastParameter();
    const std::string text = parameter ? parameter : "";
    free(parameter);
    EXPECT_NE(text.find("IGNORE_SECURITY"), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
}

TEST(AuthPairStoreReport, APairTheServiceRefusesStopsTheStoring)
{
    g_stored.clear();
    g_refuse = true;
    varnek::AuthOutcome outcome;
    EXPECT_FALSE(varnek::store_auth_pairs(nullptr, "USER=a,PASSWORD=b", nullptr, outcome, record));
    EXPECT_EQ(g_stored, (Pairs{{"USER", "a"}}));
    g_refuse = false;
}

TEST(AuthPairNames, TraceOnlyTheNames)
{
    char *names = nullptr;
    ASSERT_TRUE(varnek::auth_pair_names("USER=alice,PASSWORD=wonderland", names));
    EXPECT_STREQ(names, "USER, PASSWORD");
    free(names);
    ASSERT_TRUE(varnek::auth_pair_names(nullptr, names));
    EXPECT_STREQ(names, "");
    free(names);
}

}  // namespace

}  // namespace auth_pairs_test
