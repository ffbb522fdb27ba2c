// System variables of a root object: $(NAME) expansion with its limits, the
// environment as fallback, lists, secrets kept out of the trace and the
// reports, and the immediate effects of a store.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/services/asamc.h"
#include "model/environment/system_variables.h"
#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_object.h"
#include "ivrel_string_list.h"
#include "ivrel_thread.h"
#include "ivrel_variable.h"
#include "support/test_support.h"

namespace system_variables_test {

namespace {

using namespace ivtest;

class SystemVariables : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        root_ = AC_Create(nullptr);  // a root with OSTYPE only
        ASSERT_NE(root_, nullptr);
        ERR_Reset();
    }
    void TearDown() override
    {
        AC_Delete(root_);
        SysDestroyEnv();  // the values the lookups took from the environment
    }

    void set(const char *name, const std::string &value)
    {
        ASSERT_TRUE(AC_SetSysVarValue(root_, name, value.c_str())) << name;
    }
    std::optional<std::string> get(const char *name) { return take(AC_GetSysVarValue(root_, name)); }

    // A system variable holding the value object given (its reference stays
    // the caller's); nullptr: no value.
    void add_variable(const char *name, void *value)
    {
        Variable *variable = VAR_Create(name);
        VAR_SetValue(variable, value, TRUE);
        COL_AppendObject(root_->systemVariables, variable, TRUE);
        DetachObject(root_->systemVariables);
        VAR_Delete(variable);
    }

    Variable *find(const char *name)
    {
        void *found = COL_FindObjects(
            root_->systemVariables, const_cast<char *>(name),
            reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(&VAR_CompareName)), nullptr, 1);
        DetachObject(root_->systemVariables);
        releaseRef(found);
        return static_cast<Variable *>(found);
    }

    std::vector<std::string> list(const char *name)
    {
        StringList *texts = AC_GetSysVarValueList(root_, name);
        std::vector<std::string> result;
        for (int32_t i = 0; texts && i < texts->count; ++i)
            result.push_back(texts->stream[i] ? texts->stream[i] : "<null>");
        if (!texts)
            result.push_back("<no list>");
        StringListDelete(texts);
        return result;
    }

    AsamC *root_ = nullptr;
};

// Every occurrence of a reference is replaced by the referenced value,
// itself expanded; an unknown name stays as the plain name, and so does the
// name of a variable with an empty value; "$()" stays and the text after it
// is still expanded.
TEST_F(SystemVariables, ReferencesAreExpanded)
{
    set("B", "1");
    set("EMPTY", "");
    struct {
        const char *name;
        const char *stored;
        const char *value;
    } const cases[] = {
        {"A", "x$(B)y", "x1y"},
        {"TWICE", "$(B)$(B)", "11"},
        {"NESTED", "$(A)/$(TWICE)", "x1y/11"},
        {"GAP", "x$()$(B)", "x$()1"},
        {"OPEN", "a$(B", "a$(B"},
        {"HOLLOW", "[$(EMPTY)]", "[EMPTY]"},
        {"PLAIN", "no references", "no references"},
    };
    for (const auto &c : cases)
        set(c.name, c.stored);
    for (const auto &c : cases)
        EXPECT_EQ(get(c.name), c.value) << c.name;

    set("UNKNOWN", "x$(IVTEST_NOWHERE_SET)y");
    ERR_Reset();
    EXPECT_EQ(get("UNKNOWN"), "xIVTEST_NOWHERE_SETy");
    EXPECT_EQ(last_report(), (Reported{AO_NOT_FOUND, "Global INI-File or environment variable: IVTEST_NOWHERE_SET"}));

    // For service keys an unknown name is left out.
    char *key = ivrel::expand_references(root_, "$(IVTEST_NOWHERE_SET)/$(B)", ivrel::UnknownReference::Empty, nullptr);
    EXPECT_EQ(take(key), "/1");
}

// A name found only in the environment answers the environment's text as it
// stands and becomes a system variable; as the value of a reference its text
// is expanded like any other.
TEST_F(SystemVariables, EnvironmentIsTheFallback)
{
    SavedEnv saved{"IVTEST_ENV_ONLY", "IVTEST_ENV_REF"};
    plat::env_set("IVTEST_ENV_ONLY", "from $(B)");
    plat::env_set("IVTEST_ENV_REF", "<$(B)>");
    set("B", "1");
    set("USES_ENV", "$(IVTEST_ENV_REF)!");

    EXPECT_EQ(get("IVTEST_ENV_ONLY"), "from $(B)");
    EXPECT_NE(find("IVTEST_ENV_ONLY"), nullptr);
    EXPECT_EQ(get("USES_ENV"), "<1>!");

    saved.restore();
    SysDestroyEnv();
    EXPECT_EQ(list("IVTEST_ENV_ONLY"), std::vector<std::string>{"from $(B)"});

    ERR_Reset();
    EXPECT_EQ(get("IVTEST_NOWHERE_SET"), std::nullopt);
    EXPECT_EQ(last_report(), (Reported{AO_NOT_FOUND, "Global INI-File or environment variable: IVTEST_NOWHERE_SET"}));
    EXPECT_EQ(find("IVTEST_NOWHERE_SET"), nullptr);
}

// Expansions that would not end stop with a report and answer the stored
// text unexpanded: a variable that refers to itself, directly or through
// another; references that double at every level; references nested deeper
// than the limit.
TEST_F(SystemVariables, RunawayExpansionsStop)
{
    set("SELF", "a$(SELF)");
    set("PING", "$(PONG)");
    set("PONG", "x$(PING)");
    for (int i = 0; i < 40; ++i) {
        const std::string next = std::to_string(i + 1);
        set(("DOUBLE" + std::to_string(i)).c_str(), "$(DOUBLE" + next + ")$(DOUBLE" + next + ")");
        set(("CHAIN" + std::to_string(i)).c_str(), "$(CHAIN" + next + ")");
    }
    set("DOUBLE40", "0123456789");
    set("CHAIN40", "end");
    set("CHAIN_SHORT", "$(CHAIN20)");

    struct {
        const char *name;
        const char *value;
        uint32_t code;
    } const cases[] = {
        {"SELF", "a$(SELF)", AO_WRONG_CONFIG},    {"PING", "$(PONG)", AO_WRONG_CONFIG},
        {"PONG", "x$(PING)", AO_WRONG_CONFIG},    {"DOUBLE0", "$(DOUBLE1)$(DOUBLE1)", AO_OUT_OF_RANGE},
        {"CHAIN0", "$(CHAIN1)", AO_OUT_OF_RANGE},
    };
    for (const auto &c : cases) {
        ERR_Reset();
        EXPECT_EQ(get(c.name), c.value) << c.name;
        EXPECT_EQ(ERR_GetLast(), c.code) << c.name << ": " << last_parameter();
    }
    EXPECT_EQ(get("CHAIN_SHORT"), "end");  // within the limit
    std::string doubled = "0123456789";
    for (int i = 0; i < 16; ++i)
        doubled += doubled;
    EXPECT_EQ(get("DOUBLE24"), doubled);  // 640 KiB: within the limit
    ERR_Reset();
    EXPECT_EQ(get("DOUBLE23"), "$(DOUBLE24)$(DOUBLE24)");  // 1280 KiB: beyond it
    EXPECT_EQ(ERR_GetLast(), AO_OUT_OF_RANGE);

    // The shared expansion answers none.
    bool secret = true;
    EXPECT_EQ(ivrel::expand_references(root_, "$(SELF)", ivrel::UnknownReference::Empty, &secret), nullptr);
    EXPECT_FALSE(secret);
}

// Pairs of variables that each refer to both of the next pair: a variable
// reached along many paths is expanded once per call, so that the work
// follows the size of the result and not the number of paths (2^20 here).
TEST_F(SystemVariables, VariablesReachedAlongManyPathsAreExpandedOnce)
{
    constexpr int kLevels = 20;
    for (int i = 1; i < kLevels; ++i) {
        const std::string next = std::to_string(i + 1);
        const std::string text = "$(A" + next + ")$(B" + next + ")";
        set(("A" + std::to_string(i)).c_str(), text);
        set(("B" + std::to_string(i)).c_str(), text);
    }
    set(("A" + std::to_string(kLevels)).c_str(), "a");
    set(("B" + std::to_string(kLevels)).c_str(), "b");
    std::string expected = "ab";
    for (int i = 1; i < kLevels - 1; ++i)
        expected += expected;

    const uint64_t before = ivrel::system_variable_expansions();
    EXPECT_EQ(get("A1"), expected);
    EXPECT_EQ(ivrel::system_variable_expansions() - before, uint64_t{2 * kLevels - 1});
    char *key = ivrel::expand_references(root_, "<$(B2)|$(A2)>", ivrel::UnknownReference::Empty, nullptr);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(std::string(key),
              "<" + expected.substr(0, expected.size() / 2) + "|" + expected.substr(0, expected.size() / 2) + ">");
    free(key);
    EXPECT_EQ(ivrel::system_variable_expansions() - before, uint64_t{2 * kLevels - 1 + 2 * (kLevels - 1)});
}

// A variable expanded near the top and met again deep down stops the
// expansion as if it had been expanded there again: the depth limit counts
// every path, not only the first one to a variable.
TEST_F(SystemVariables, DepthLimitCountsEveryPathToAVariable)
{
    for (int i = 0; i < 40; ++i)
        set(("CHAIN" + std::to_string(i)).c_str(), "$(CHAIN" + std::to_string(i + 1) + ")");
    set("CHAIN40", "end");
    for (int i = 0; i < 14; ++i)
        set(("DOWN" + std::to_string(i)).c_str(), "$(DOWN" + std::to_string(i + 1) + ")");
    set("DOWN14", "$(CHAIN20)");  // 15 levels, then the 21 of CHAIN20
    set("SHALLOW_FIRST", "$(CHAIN20)$(DOWN0)");
    set("DEEP_ONLY", "$(DOWN0)");
    set("WITHIN", "$(CHAIN20)$(DOWN5)");  // 10 + 21 levels below the top
    set("ONE_TOO_DEEP", "$(CHAIN20)$(DOWN4)");

    const struct {
        const char *name;
        const char *stored;
    } tooDeep[] = {
        {"SHALLOW_FIRST", "$(CHAIN20)$(DOWN0)"}, {"DEEP_ONLY", "$(DOWN0)"}, {"ONE_TOO_DEEP", "$(CHAIN20)$(DOWN4)"}};
    for (const auto &row : tooDeep) {
        ERR_Reset();
        EXPECT_EQ(get(row.name), row.stored);  // the stored text after a failed expansion
        EXPECT_EQ(ERR_GetLast(), AO_OUT_OF_RANGE) << row.name;
        EXPECT_NE(last_parameter().find(std::string("system variable ") + row.name + " nest deeper than 32 levels"),
                  std::string::npos)
            << row.name << ": " << last_parameter();
    }
    ERR_Reset();
    EXPECT_EQ(get("WITHIN"), "endend");
    EXPECT_FALSE(ERR_isOccured()) << last_parameter();
}

// A '[LIST]' variable answers its first element as a value and all elements
// as a list; an empty list, a single value and an unknown name as lists.
TEST_F(SystemVariables, ListsFromTheCatalog)
{
    TempDir dir;
    write_file(dir / "catalog.ini",
               "[IVREL]\n"
               "SINGLE = one value\n"
               "[LIST NAMES]\n"
               "alpha\n"
               "beta $(SINGLE)\n"
               "gamma\n"
               "[LIST NOTHING]\n");
    ASSERT_TRUE(AC_LoadInitFile(root_, (dir / "catalog.ini").c_str()));

    EXPECT_EQ(get("NAMES"), "alpha");
    EXPECT_EQ(list("NAMES"), (std::vector<std::string>{"alpha", "beta $(SINGLE)", "gamma"}));
    EXPECT_EQ(list("NOTHING"), std::vector<std::string>{});
    EXPECT_EQ(list("SINGLE"), std::vector<std::string>{"one value"});
    ERR_Reset();
    EXPECT_EQ(list("IVTEST_NOWHERE_SET"), std::vector<std::string>{"<no list>"});
    EXPECT_FALSE(ERR_isOccured());
}

// Values of every kind: a typed Generic answers its print, a variable
// without value or with a value of another kind answers none.
TEST_F(SystemVariables, ValuesOfOtherKinds)
{
    const int32_t five = 5;
    Generic *number = GEN_Create(DT_LONG, &five, nullptr);
    Collection *members = COL_Create("members");
    COL_AppendObject(members, number, TRUE);
    add_variable("NUMBER", number);
    add_variable("NOVALUE", nullptr);
    add_variable("MEMBERS", members);

    EXPECT_EQ(get("NUMBER"), "5");
    EXPECT_EQ(list("NUMBER"), std::vector<std::string>{"5"});
    ERR_Reset();
    EXPECT_EQ(get("NOVALUE"), std::nullopt);
    EXPECT_EQ(last_report(), (Reported{AO_NO_VALUE, "Variable NOVALUE"}));
    ERR_Reset();
    EXPECT_EQ(get("MEMBERS"), std::nullopt);
    EXPECT_EQ(last_report(), (Reported{AO_NO_VALUE, "Variable MEMBERS"}));
    ERR_Reset();
    EXPECT_EQ(list("MEMBERS"), std::vector<std::string>{"<no list>"});
    EXPECT_EQ(last_report(), (Reported{AO_WRONG_OBJECT, "Variable value expected: SEQ or GEN, input: 1008"}));

    const FailingCall calls[] = {
        failing_call(
            "get from COL", [&] { return AC_GetSysVarValue(reinterpret_cast<AsamC *>(members), "B"); },
            static_cast<char *>(nullptr), AO_WRONG_OBJECT, "expected: AC, input: 1008"),
        failing_call(
            "list missing root", [] { return AC_GetSysVarValueList(nullptr, "B"); }, static_cast<StringList *>(nullptr),
            AO_NO_OBJECT, "ASAM C"),
        failing_call(
            "set without value", [&] { return AC_SetSysVarValue(root_, "B", nullptr); }, FALSE, AO_WRONG_ARGUMENTS,
            "AC_SetSysVarValue"),
        failing_call(
            "set without name", [&] { return AC_SetSysVarValue(root_, nullptr, "1"); }, FALSE, AO_WRONG_ARGUMENTS,
            "AC_SetSysVarValue"),
    };
    expect_failing_calls(calls);
    releaseRef(members);
    releaseRef(number);
}

// No value of a variable whose name holds "PASSWORD", nor a value such a
// variable took part in, nor a part of such a value, reaches the trace or a
// report; other values are traced.
TEST_F(SystemVariables, SecretsStayOutOfTraceAndReports)
{
    set("DB_PASSWORD", "s3cr3t");
    set("CONNECT", "u/$(DB_PASSWORD)@host");
    set("PIECE", "pi3ce");
    set("my_Password", "$(PIECE)-$(IVTEST_H1DDEN)");
    set("VISIBLE", "seen");

    TraceCapture capture;
    DebugLevel level(20);
    ERR_SetLogErrors(3);  // every report echoed to the trace
    struct {
        const char *name;
        const char *value;
        bool secret;
    } const cases[] = {
        {"DB_PASSWORD", "s3cr3t", true},
        {"CONNECT", "u/s3cr3t@host", true},
        {"my_Password", "pi3ce-IVTEST_H1DDEN", true},
        {"VISIBLE", "seen", false},
    };
    for (const auto &c : cases) {
        bool secret = !c.secret;
        EXPECT_EQ(take(ivrel::system_variable_value(root_, c.name, &secret)), c.value);
        EXPECT_EQ(secret, c.secret) << c.name;
        EXPECT_EQ(get(c.name), c.value);
    }
    bool secret = false;
    EXPECT_EQ(take(ivrel::expand_references(root_, "[$(CONNECT)]", ivrel::UnknownReference::Empty, &secret)),
              "[u/s3cr3t@host]");
    EXPECT_TRUE(secret);
    Variable *password = find("DB_PASSWORD");
    VAR_Print(password);
    ERR_SetLogErrors(0);

    for (const char *part : {"s3cr3t", "pi3ce", "H1DDEN"})
        EXPECT_EQ(capture.count(part), 0) << part << "\n" << capture.text();
    EXPECT_EQ(capture.count("AC_GetSysVarValue: VISIBLE=<seen>"), 2);
    EXPECT_EQ(capture.count("VAR DB_PASSWORD = ********"), 1);
}

// The four keys with an immediate effect, with the number of a value as its
// leading decimal integer; the memory budget in 64 bits.
TEST_F(SystemVariables, StoresTakeEffect)
{
    DebugLevel level(0);
    struct {
        const char *value;
        int64_t budget;
    } const budgets[] = {
        {"16", 16777216}, {"4096 MB", int64_t{4096} << 20}, {"none", 0}, {"-3", 0}, {"  7", 7 << 20},
    };
    for (const auto &c : budgets) {
        set("MAX_LC_MEMORY", c.value);
        EXPECT_EQ(root_->memoryBudget, c.budget) << c.value;
    }
    set("DEBUGLEVEL", "3 levels");
    EXPECT_EQ(GetDebugLevel(), 3);
    set("NOT_A_SETTING", "1");
    EXPECT_EQ(get("NOT_A_SETTING"), "1");
}

// A store that a read-only variable refuses has no effect at all.
TEST_F(SystemVariables, RefusedStoresHaveNoEffect)
{
    DebugLevel level(2);
    set("MAX_LC_MEMORY", "8");
    set("DEBUGLEVEL", "2");
    set("MULTITHREADABLE", "no");
    for (const char *name : {"MAX_LC_MEMORY", "DEBUGLEVEL", "MULTITHREADABLE", "OSTYPE"}) {
        VAR_SetReadOnly(find(name), TRUE);
        const std::optional<std::string> before = get(name);
        ERR_Reset();
        EXPECT_FALSE(AC_SetSysVarValue(root_, name, "yes 16"));
        EXPECT_EQ(last_report(), (Reported{AO_IS_READONLY, name}));
        EXPECT_EQ(get(name), before);
    }
    EXPECT_EQ(root_->memoryBudget, int64_t{8} << 20);
    EXPECT_EQ(GetDebugLevel(), 2);
    EXPECT_FALSE(isMultithreaded());
}

// MULTITHREADABLE "yes" in any case sets the multi-threaded flag; any other
// value clears it only while the kernel is not running multi-threaded.
TEST_F(SystemVariables, MultiThreadedModeIsNotSwitchedBack)
{
    ASSERT_FALSE(isMultithreaded());
    set("MULTITHREADABLE", "No");
    EXPECT_FALSE(isMultithreaded());
    set("MULTITHREADABLE", "YeS");
    EXPECT_TRUE(isMultithreaded());
    ERR_Reset();
    set("MULTITHREADABLE", "no");
    const bool stayed = isMultithreaded();
    const uint32_t code = ERR_GetLast();
    SetMultithreaded(FALSE);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(code, AO_IS_READONLY);
}

}  // namespace

}  // namespace system_variables_test
