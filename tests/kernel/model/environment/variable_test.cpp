// Variables: their checks, names, values held by reference or by copy, the
// read-only mark, the print line and searches of variable collections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_string.h"
#include "ivrel_variable.h"
#include "support/test_support.h"

namespace variable_test {

namespace {

using namespace ivtest;

using VariableTest = KernelTest;

int32_t count_of(void *object) { return static_cast<ObjectHeader *>(object)->refCount; }

int32_t count_of(Generic *generic) { return reinterpret_cast<GenericObjectHeader *>(generic)->refCount; }

Generic *text_generic(const char *text) { return GEN_Create(DT_STRING, text, nullptr); }

std::string text_of(Variable *variable)
{
    auto *generic = static_cast<Generic *>(VAR_GetValue(variable, TRUE));
    std::string text = generic ? static_cast<const char *>(GEN_GetValue(generic)) : "<none>";
    releaseRef(generic);
    return text;
}

const ArrKeyCompareFunc kCompareName =
    reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(&VAR_CompareName));

TEST_F(VariableTest, RoutinesCheckTheirVariable)
{
    Collection *col = COL_Create("c");
    auto *wrong = reinterpret_cast<Variable *>(col);
    const FailingCall calls[] = {
        failing_call(
            "copy missing", [] { return VAR_Copy(nullptr); }, static_cast<Variable *>(nullptr), AO_NO_OBJECT,
            "Variable"),
        failing_call(
            "delete with COL", [&] { return VAR_Delete(wrong); }, FALSE, AO_WRONG_OBJECT, "expected: VAR, input: 1008"),
        failing_call(
            "compare with COL", [&] { return VAR_CompareName(wrong, "x", 0); }, -999, AO_WRONG_OBJECT,
            "Expected: VAR, input: 1008"),
        failing_call(
            "set value missing", [] { return VAR_SetValue(nullptr, nullptr, TRUE); }, FALSE, AO_NO_OBJECT, "Variable"),
        failing_call(
            "read-only with COL", [&] { return VAR_SetReadOnly(wrong, TRUE); }, FALSE, AO_WRONG_OBJECT,
            "expected: VAR, input: 1008"),
        failing_call(
            "data type with COL", [&] { return VAR_GetDataType(wrong); }, DT_UNKNOWN, AO_WRONG_OBJECT,
            "expected: VAR, input: 1008"),
    };
    expect_failing_calls(calls);
    releaseRef(col);
}

// Names are copied in and out; an unnamed variable answers its name
// comparison only for no key and "*".
TEST_F(VariableTest, NamesAndTheirComparison)
{
    char name[] = "Speed";
    Variable *variable = VAR_Create(name);
    name[0] = 'X';  // the variable holds its own copy
    EXPECT_STREQ(VAR_GetName(variable, TRUE), "Speed");
    char *copy = VAR_GetName(variable, FALSE);
    EXPECT_NE(copy, VAR_GetName(variable, TRUE));
    EXPECT_EQ(take(copy), "Speed");

    struct {
        const char *key;
        int32_t mode;
        bool equal;
    } const cases[] = {
        {"Speed", 0, true}, {"speed", 0, false}, {"speed", 1, true},
        {"Sp*", 2, true},   {"S?eed", 2, true},  {"Sp*", 0, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VAR_CompareName(variable, c.key, c.mode) == 0, c.equal) << c.key << " mode " << c.mode;

    Variable *unnamed = VAR_Create(nullptr);
    EXPECT_EQ(VAR_CompareName(unnamed, "*", 0), 0);
    EXPECT_EQ(VAR_CompareName(unnamed, nullptr, 0), 0);
    ERR_Reset();
    EXPECT_EQ(VAR_CompareName(unnamed, "X", 0), -999);
    EXPECT_EQ(last_report(), (Reported{AO_NO_NAME, "Variable"}));
    ERR_Reset();
    EXPECT_EQ(VAR_GetName(unnamed, TRUE), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NO_NAME, "Variable"}));

    EXPECT_TRUE(VAR_SetName(unnamed, "Later"));
    EXPECT_EQ(VAR_CompareName(unnamed, "Later", 0), 0);
    EXPECT_TRUE(VAR_SetName(unnamed, nullptr));
    EXPECT_EQ(VAR_CompareName(unnamed, "*", 0), 0);
    VAR_Delete(unnamed);
    VAR_Delete(variable);
}

// By reference the variable shares the object and holds a reference of its
// own; by copy it holds an independent copy.  Storing the value it holds
// already keeps it alive, and a replaced value gets its reference back.
TEST_F(VariableTest, ValuesByReferenceAndByCopy)
{
    Variable *variable = VAR_Create("v");
    EXPECT_EQ(VAR_GetValue(variable, TRUE), nullptr);

    Generic *shared = text_generic("one");
    ASSERT_TRUE(VAR_SetValue(variable, shared, TRUE));
    EXPECT_EQ(count_of(shared), 2);
    void *got = VAR_GetValue(variable, TRUE);
    EXPECT_EQ(got, shared);
    EXPECT_EQ(count_of(shared), 3);
    releaseRef(got);

    ASSERT_TRUE(VAR_SetValue(variable, shared, TRUE));  // the same object again
    EXPECT_EQ(count_of(shared), 2);
    EXPECT_EQ(text_of(variable), "one");
    Generic *only = text_generic("only");  // held by the variable alone
    VAR_SetValue(variable, only, TRUE);
    releaseRef(only);
    ASSERT_TRUE(VAR_SetValue(variable, only, TRUE));
    EXPECT_EQ(text_of(variable), "only");
    VAR_SetValue(variable, shared, TRUE);
    EXPECT_EQ(count_of(shared), 2);

    auto *copy = static_cast<Generic *>(VAR_GetValue(variable, FALSE));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, shared);
    EXPECT_EQ(count_of(copy), 1);
    GEN_SetValue(copy, "changed");
    EXPECT_EQ(text_of(variable), "one");

    ASSERT_TRUE(VAR_SetValue(variable, copy, FALSE));
    EXPECT_EQ(count_of(shared), 1);  // the old value's reference came back
    EXPECT_EQ(count_of(copy), 1);    // a copy of it is stored, not the object
    GEN_SetValue(copy, "after");
    EXPECT_EQ(text_of(variable), "changed");

    ASSERT_TRUE(VAR_SetValue(variable, nullptr, TRUE));
    EXPECT_EQ(VAR_GetValue(variable, TRUE), nullptr);

    ASSERT_TRUE(VAR_SetValue(variable, shared, TRUE));
    VAR_Delete(variable);
    EXPECT_EQ(count_of(shared), 1);  // the variable gave its reference back
    releaseRef(shared);
    releaseRef(copy);
}

// A read-only variable refuses a new value, name and data type and keeps what
// it had; its copy is read-only too, while the has-no-value mark and the
// name format are not copied.
TEST_F(VariableTest, ReadOnlyVariablesKeepTheirValueNameAndType)
{
    Variable *variable = VAR_Create("Fixed");
    Generic *value = text_generic("kept");
    VAR_SetValue(variable, value, TRUE);
    VAR_SetNameFormat(variable, "<%s>");
    VAR_SetHasNoValue(variable, TRUE);
    ASSERT_TRUE(VAR_SetReadOnly(variable, 3));  // the lowest bit counts
    EXPECT_TRUE(VAR_IsReadOnly(variable));

    Generic *other = text_generic("other");
    Variable *copy = VAR_Copy(variable);
    for (Variable *v : {variable, copy}) {
        const FailingCall calls[] = {
            failing_call(
                "value", [&] { return VAR_SetValue(v, other, TRUE); }, FALSE, AO_IS_READONLY, "Fixed"),
            failing_call(
                "name", [&] { return VAR_SetName(v, "Moved"); }, FALSE, AO_IS_READONLY, "Fixed"),
            failing_call(
                "type", [&] { return VAR_SetDataTypeByName(v, "DT_LONG"); }, FALSE, AO_IS_READONLY, "Fixed"),
        };
        expect_failing_calls(calls);
        EXPECT_TRUE(VAR_IsReadOnly(v));
        EXPECT_EQ(text_of(v), "kept");
        EXPECT_STREQ(VAR_GetName(v, TRUE), "Fixed");
        EXPECT_EQ(VAR_GetDataType(v), DT_STRING);
    }
    EXPECT_EQ(count_of(other), 1);
    EXPECT_EQ(count_of(value), 2);  // the copy holds a copy of the value

    // The copy prints its name with "%s" and shows its value.
    TraceCapture capture;
    VAR_Print(copy);
    VAR_Print(variable);
    EXPECT_EQ(capture.calls(), (std::vector<std::string>{"VAR Fixed = kept\n\n", "VAR <Fixed>\n"}));

    EXPECT_TRUE(VAR_SetReadOnly(copy, FALSE));
    EXPECT_TRUE(VAR_SetValue(copy, other, TRUE));
    EXPECT_EQ(text_of(copy), "other");
    EXPECT_EQ(text_of(variable), "kept");
    VAR_Delete(copy);
    VAR_Delete(variable);
    releaseRef(other);
    releaseRef(value);
}

TEST_F(VariableTest, DataTypeOfTheValue)
{
    Variable *variable = VAR_Create("t");
    EXPECT_EQ(VAR_GetDataType(variable), DT_UNKNOWN);
    EXPECT_EQ(VAR_GetDataTypeName(variable), nullptr);

    Sequence *sequence = SEQ_Create(DT_LONG, 0, nullptr, nullptr, 0);
    VAR_SetValue(variable, sequence, TRUE);
    EXPECT_EQ(VAR_GetDataType(variable), DT_UNKNOWN);
    EXPECT_EQ(VAR_GetDataTypeName(variable), nullptr);

    // A value that is not a Generic gives way to a Generic of the type.
    ASSERT_TRUE(VAR_SetDataTypeByName(variable, "DT_DOUBLE"));
    EXPECT_EQ(count_of(sequence), 1);
    EXPECT_EQ(VAR_GetDataType(variable), DT_DOUBLE);
    EXPECT_STREQ(VAR_GetDataTypeName(variable), "DT_DOUBLE");
    void *generic = VAR_GetValue(variable, TRUE);
    ASSERT_TRUE(VAR_SetDataTypeByName(variable, "DT_LONG"));
    void *same = VAR_GetValue(variable, TRUE);
    EXPECT_EQ(same, generic);  // a Generic keeps its object
    EXPECT_EQ(VAR_GetDataType(variable), DT_LONG);
    releaseRef(same);
    releaseRef(generic);
    VAR_Delete(variable);
    releaseRef(sequence);
}

// The print line: the name through a usable name format, the value's text,
// nothing of the value with the has-no-value mark, and a mask in place of
// the value of a variable whose name speaks of a password.
TEST_F(VariableTest, PrintLines)
{
    TraceCapture capture;
    struct {
        const char *name;
        const char *format;  // nullptr: the default
        Generic *value;
        bool hasNoValue;
        const char *line;
    } const cases[] = {
        {"Plain", nullptr, text_generic("abc"), false, "VAR Plain = abc\n\n"},
        {"Padded", "%-8s|", text_generic("abc"), false, "VAR Padded  | = abc\n\n"},
        {"Number", "%d", GEN_Create(DT_STRING, "1", nullptr), false, "VAR Number = 1\n\n"},
        {"Fixed", "Fixed 100%%", nullptr, false, "VAR Fixed 100%\n"},
        {"Hidden", nullptr, text_generic("abc"), true, "VAR Hidden\n"},
        {"DB_PASSWORD", nullptr, text_generic("s3cret"), false, "VAR DB_PASSWORD = ********\n\n"},
        {"myPassWord2", nullptr, text_generic("s3cret"), false, "VAR myPassWord2 = ********\n\n"},
    };
    std::vector<std::string> expected;
    for (const auto &c : cases) {
        Variable *variable = VAR_Create(c.name);
        if (c.format)
            VAR_SetNameFormat(variable, c.format);
        VAR_SetValue(variable, c.value, TRUE);
        VAR_SetHasNoValue(variable, c.hasNoValue);
        EXPECT_TRUE(VAR_Print(variable)) << c.name;
        expected.push_back(c.line);
        VAR_Delete(variable);
        releaseRef(c.value);
    }
    Variable *unnamed = VAR_Create(nullptr);
    EXPECT_FALSE(VAR_Print(unnamed));
    expected.push_back("VAR_Print: No VAR name.\n");
    VAR_Delete(unnamed);
    EXPECT_FALSE(VAR_Print(nullptr));
    expected.push_back("VAR_Print: No Object.\n");

    EXPECT_EQ(capture.calls(), expected);
    EXPECT_EQ(capture.count("s3cret"), 0);
}

// A collection of many variables searched through VAR_CompareName finds a
// variable by its new name after a rename, and no longer by its old one.
TEST_F(VariableTest, SearchesFollowRenamedVariables)
{
    Collection *variables = COL_Create("variables");
    std::vector<Variable *> members;
    for (int i = 0; i < 100; ++i) {
        members.push_back(VAR_Create(("KEY_" + std::to_string(i)).c_str()));
        COL_AppendObject(variables, members.back(), TRUE);
    }
    auto find = [&](const char *name, intptr_t mode) {
        void *found =
            COL_FindObjects(variables, const_cast<char *>(name), kCompareName, reinterpret_cast<void *>(mode), 1);
        releaseRef(found);
        return static_cast<Variable *>(found);
    };
    EXPECT_EQ(find("KEY_70", 0), members[70]);
    EXPECT_EQ(find("key_70", 1), members[70]);
    EXPECT_EQ(find("key_70", 0), nullptr);

    ASSERT_TRUE(VAR_SetName(members[70], "RENAMED"));
    EXPECT_EQ(find("RENAMED", 0), members[70]);
    EXPECT_EQ(find("renamed", 1), members[70]);
    EXPECT_EQ(find("KEY_70", 0), nullptr);

    COL_Delete(variables);
    for (Variable *v : members)
        VAR_Delete(v);
}

}  // namespace

}  // namespace variable_test
