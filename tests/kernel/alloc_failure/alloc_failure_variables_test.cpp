// Running out of memory in the variables and the system variables, one
// allocation at a time: each call runs with its first, second, ...
// allocation failing until it runs with none failing.  Every step gives the
// full, right result, or the call's failure value with the report it gives
// for a shortage, and leaves the objects it was given as they were.
#include "failing_allocator.h"
#include "stream_capture.h"

#include "model/services/asamc.h"
#include "model/environment/system_variables.h"
#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_string_list.h"
#include "ivrel_thread.h"
#include "ivrel_variable.h"
#include "platform/env.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

namespace alloc_failure_variables_test {

namespace {

constexpr int64_t kMaxSteps = 20000;

// The objects a round works on, made before any allocation fails.
struct Fixture {
    Fixture()
    {
        root = AC_Create(nullptr);
        AC_SetSysVarValue(root, "B", "1");
        AC_SetSysVarValue(root, "A", "x$(B)y");
        AC_SetSysVarValue(root, "SELF", "$(SELF)");
        AC_SetSysVarValue(root, "DB_PASSWORD", "pw");
        AC_SetSysVarValue(root, "CONNECT", "u/$(DB_PASSWORD)/$(A)");
        const char texts[] = "alpha\0beta\0";
        Sequence *sequence = SEQ_Create(DT_STRING, 2, texts, nullptr, 0);
        list = VAR_Create("NAMES");
        VAR_SetValue(list, sequence, TRUE);
        COL_AppendObject(root->systemVariables, list, TRUE);
        DetachObject(root->systemVariables);
        releaseRef(sequence);
        variable = VAR_Create("Speed");
        value = GEN_Create(DT_STRING, "fast", nullptr);
        VAR_SetValue(variable, value, TRUE);
        ERR_Reset();
    }
    ~Fixture()
    {
        VAR_Delete(variable);
        releaseRef(value);
        VAR_Delete(list);
        AC_Delete(root);
    }

    AsamC *root = nullptr;
    Variable *variable = nullptr;
    Variable *list = nullptr;
    Generic *value = nullptr;
};

// The step's call failed: an allocation failed, and the last report is one
// of the family's reports for it.
void expect_reported(std::initializer_list<uint32_t> codes = {AO_NO_MEMORY})
{
    EXPECT_TRUE(ivtest::failing::hit()) << "failed although no allocation failed";
    const uint32_t last = ERR_GetLast();
    for (uint32_t code : codes)
        if (code == last)
            return;
    ADD_FAILURE() << "reported code " << std::hex << last << " parameter " << ivtest::last_parameter();
}

void expect_text(char *result, const char *expected, std::initializer_list<uint32_t> codes = {AO_NO_MEMORY})
{
    if (!result) {
        expect_reported(codes);
        return;
    }
    EXPECT_STREQ(result, expected);
    std::free(result);
}

std::string text_of(Variable *variable)
{
    auto *generic = static_cast<Generic *>(VAR_GetValue(variable, TRUE));
    std::string text = generic ? static_cast<const char *>(GEN_GetValue(generic)) : "<none>";
    releaseRef(generic);
    return text;
}

// Takes the system variable out, so that the next round makes it again.
void remove_variable(AsamC *root, const char *name)
{
    void *found = COL_FindObjects(root->systemVariables, const_cast<char *>(name),
                                  reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(&VAR_CompareName)),
                                  nullptr, 1);
    if (found)
        COL_RemoveObject(root->systemVariables, found);
    DetachObject(root->systemVariables);
    releaseRef(found);
}

template <typename Call>
decltype(auto) failing_at(int64_t n, Call &&call)
{
    ERR_Reset();
    return ivtest::failing::with_failure_at(n, std::forward<Call>(call));
}

struct Family {
    const char *name;
    std::function<void(Fixture &, int64_t)> round;
};

const Family kFamilies[] = {
    {"VarCreateAndCopy",
     [](Fixture &f, int64_t n) {
         Variable *made = failing_at(n, [] { return VAR_Create("made"); });
         if (made)
             EXPECT_STREQ(VAR_GetName(made, TRUE), "made");
         else
             expect_reported();
         VAR_Delete(made);
         Variable *copy = failing_at(n, [&] { return VAR_Copy(f.variable); });
         if (copy)
             EXPECT_EQ(text_of(copy), "fast");
         else
             expect_reported();
         VAR_Delete(copy);
     }},
    {"VarNames",
     [](Fixture &f, int64_t n) {
         expect_text(failing_at(n, [&] { return VAR_GetName(f.variable, FALSE); }), "Speed");
         if (!failing_at(n, [&] { return VAR_SetName(f.variable, "Renamed"); })) {
             expect_reported();
             EXPECT_STREQ(VAR_GetName(f.variable, TRUE), "Speed");
         }
         VAR_SetName(f.variable, "Speed");
         if (!failing_at(n, [&] { return VAR_SetNameFormat(f.variable, "<%s>"); }))
             expect_reported();
         if (!failing_at(n, [&] { return VAR_Print(f.variable); }))
             expect_reported({AO_NO_MEMORY, AO_EVENT});
         VAR_SetNameFormat(f.variable, "%s");
     }},
    {"VarValues",
     [](Fixture &f, int64_t n) {
         Generic *other = GEN_Create(DT_STRING, "slow", nullptr);
         if (failing_at(n, [&] { return VAR_SetValue(f.variable, other, FALSE); })) {
             EXPECT_EQ(text_of(f.variable), "slow");
         } else {
             expect_reported();
             EXPECT_EQ(text_of(f.variable), "fast");
         }
         releaseRef(other);
         VAR_SetValue(f.variable, f.value, TRUE);
         void *copy = failing_at(n, [&] { return VAR_GetValue(f.variable, FALSE); });
         if (!copy)
             expect_reported();
         releaseRef(copy);

         Variable *typed = VAR_Create("typed");
         Sequence *sequence = SEQ_Create(DT_LONG, 0, nullptr, nullptr, 0);
         VAR_SetValue(typed, sequence, TRUE);
         if (failing_at(n, [&] { return VAR_SetDataTypeByName(typed, "DT_LONG"); })) {
             EXPECT_EQ(VAR_GetDataType(typed), DT_LONG);
         } else {
             expect_reported({AO_NO_VALUE});
             void *kept = VAR_GetValue(typed, TRUE);
             EXPECT_EQ(kept, sequence);
             releaseRef(kept);
         }
         VAR_Delete(typed);
         releaseRef(sequence);
     }},
    {"SysVarGet",
     [](Fixture &f, int64_t n) {
         expect_text(failing_at(n, [&] { return AC_GetSysVarValue(f.root, "A"); }), "x1y");
         expect_text(failing_at(n, [&] { return AC_GetSysVarValue(f.root, "NAMES"); }), "alpha");
         // A runaway expansion answers the stored text.
         expect_text(failing_at(n, [&] { return AC_GetSysVarValue(f.root, "SELF"); }), "$(SELF)");
         bool secret = false;
         expect_text(failing_at(n, [&] { return ivrel::system_variable_value(f.root, "CONNECT", &secret); }),
                     "u/pw/x1y");
         expect_text(failing_at(n,
                                [&] {
                                    return ivrel::expand_references(f.root, "$(A)-$(IVTEST_NOWHERE_SET)",
                                                                    ivrel::UnknownReference::Empty, nullptr);
                                }),
                     "x1y-",
                     // The unknown name looked up in the environment: the
                     // lookup that runs out of memory finds nothing.
                     {AO_NO_MEMORY, AO_NOT_FOUND});
     }},
    {"SysVarFromEnvironment",
     [](Fixture &f, int64_t n) {
         ivtest::SavedEnv saved{"IVTEST_ALLOC_ENV"};
         plat::env_set("IVTEST_ALLOC_ENV", "from env");
         // A lookup that runs out of memory finds nothing (AO_NOT_FOUND);
         // one that finds the text answers it even when it cannot keep it.
         expect_text(failing_at(n, [&] { return AC_GetSysVarValue(f.root, "IVTEST_ALLOC_ENV"); }), "from env",
                     {AO_NO_MEMORY, AO_NOT_FOUND});
         saved.restore();
         SysDestroyEnv();
     }},
    {"SysVarList",
     [](Fixture &f, int64_t n) {
         StringList *names = failing_at(n, [&] { return AC_GetSysVarValueList(f.root, "NAMES"); });
         if (names) {
             ASSERT_EQ(names->count, 2);
             EXPECT_STREQ(names->stream[0], "alpha");
             EXPECT_STREQ(names->stream[1], "beta");
         } else {
             expect_reported();
         }
         StringListDelete(names);
         StringList *single = failing_at(n, [&] { return AC_GetSysVarValueList(f.root, "B"); });
         if (single) {
             ASSERT_EQ(single->count, 1);
             EXPECT_STREQ(single->stream[0], "1");
         } else {
             expect_reported();
         }
         StringListDelete(single);
     }},
    {"SysVarSet",
     [](Fixture &f, int64_t n) {
         const int64_t budget = f.root->memoryBudget;
         if (failing_at(n, [&] { return AC_SetSysVarValue(f.root, "MAX_LC_MEMORY", "12"); })) {
             EXPECT_EQ(f.root->memoryBudget, int64_t{12} << 20);
             f.root->memoryBudget = budget;
             remove_variable(f.root, "MAX_LC_MEMORY");
         } else {
             expect_reported();
             EXPECT_EQ(f.root->memoryBudget, budget);
             // Nothing of the failed store is left.
             EXPECT_EQ(AC_GetSysVarValueList(f.root, "MAX_LC_MEMORY"), nullptr);
         }
         AC_SetSysVarValue(f.root, "B", "1");
         if (failing_at(n, [&] { return AC_SetSysVarValue(f.root, "B", "2"); }))
             EXPECT_EQ(ivtest::take(AC_GetSysVarValue(f.root, "B")), "2");
         else
             expect_reported();
         AC_SetSysVarValue(f.root, "B", "1");
     }},
};

// Allocations the call asks for, none failing.
template <typename Call>
int64_t allocations_of(Call &&call)
{
    ivtest::failing::with_failure_at(INT64_MAX, std::forward<Call>(call));
    return ivtest::failing::count();
}

// A variable costs its record and its name: the name format it starts with
// is not a copy of its own, and one given later is freed with it.
TEST(VariableCost, RecordAndNameOnly)
{
    Variable *named = nullptr;
    Variable *unnamed = nullptr;
    Variable *copy = nullptr;
    EXPECT_EQ(allocations_of([&] { named = VAR_Create("cell"); }), 2);
    EXPECT_EQ(allocations_of([&] { unnamed = VAR_Create(nullptr); }), 1);
    EXPECT_EQ(allocations_of([&] { copy = VAR_Copy(named); }), 2);
    {
        ivtest::TraceCapture trace;
        ASSERT_TRUE(VAR_Print(copy));
        EXPECT_EQ(trace.count("VAR cell"), 1);
        ASSERT_TRUE(VAR_SetNameFormat(named, "<%s>"));
        ASSERT_TRUE(VAR_Print(named));
        EXPECT_EQ(trace.count("VAR <cell>"), 1);
        // The copy starts again from the shared format.
        Variable *again = VAR_Copy(named);
        ASSERT_TRUE(VAR_Print(again));
        EXPECT_EQ(trace.count("VAR cell"), 2);
        VAR_Delete(again);
    }
    VAR_Delete(copy);
    VAR_Delete(unnamed);
    VAR_Delete(named);
}

class VariableAllocationFailure : public testing::TestWithParam<Family> {};

TEST_P(VariableAllocationFailure, EveryStepFailsCleanlyOrSucceeds)
{
    ThreadStart();               // a step's first report must not be the one that registers
    ivtest::TraceCapture quiet;  // the print lines
    Fixture fixture;
    const Family &family = GetParam();
    for (int64_t n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << family.name << ": allocation " << n << " fails");
        const int64_t failedBefore = ivtest::failing::failures();
        ivtest::expect_quiet([&] { family.round(fixture, n); });
        if (testing::Test::HasFailure() || ivtest::failing::failures() == failedBefore)
            return;
        ASSERT_LT(n, kMaxSteps);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, VariableAllocationFailure, testing::ValuesIn(kFamilies),
                         [](const testing::TestParamInfo<Family> &info) { return std::string(info.param.name); });

}  // namespace

}  // namespace alloc_failure_variables_test
