// Application elements: the checks of their routines and the counts their
// debug lines show.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ivrel_appl_elem.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_trace.h"
#include "support/test_support.h"

namespace {

using namespace ivtest;

using ApplElemTest = KernelTest;

// A missing element is reported with the kind's name, another kind with the
// type code found; the routine answers its failure value.
TEST_F(ApplElemTest, RoutinesCheckTheirElement)
{
    Collection *col = COL_Create("c");
    struct Case {
        const char *what;
        bool failed;
        Reported expected;
        Reported got;
    };
    auto run = [](const char *what, auto call, auto failure, uint32_t code, const char *parameter) {
        ERR_Reset();
        const bool failed = call() == failure;
        return Case{what, failed, {code, parameter}, last_report()};
    };
    const Case cases[] = {
        run(
            "id with COL", [&] { return AE_GetId(reinterpret_cast<ApplElem *>(col)); }, 0, AO_WRONG_OBJECT,
            "expected: AE, input: 1008"),
        run(
            "compare with COL", [&] { return AE_CompareName(reinterpret_cast<ApplElem *>(col), "x", 0); }, -999,
            AO_WRONG_OBJECT, "Expected: AE, input: 1008"),
        run(
            "name missing", [] { return AE_GetName(nullptr, 1); }, static_cast<char *>(nullptr), AO_NO_OBJECT,
            "Application element"),
        run(
            "delete with COL", [&] { return AE_Delete(reinterpret_cast<ApplElem *>(col)); }, FALSE, AO_WRONG_OBJECT,
            "expected: AE, input: 1008"),
        run(
            "increase missing", [] { return AE_IncreaseRef(nullptr); }, FALSE, AO_NO_OBJECT, "Application element"),
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(c.failed) << c.what;
        EXPECT_EQ(c.got.code, c.expected.code) << c.what;
        EXPECT_EQ(c.got.parameter, c.expected.parameter) << c.what;
    }
    releaseRef(col);
}

// The debug lines show the count an increase left and the count at which the
// element is destroyed.
// A long element list searched by name through AE_CompareName finds the
// first element of that name, exactly or ignoring case; a nameless element
// before it is compared (and reported) as the walk from the first slot does.
TEST_F(ApplElemTest, ElementListsAreSearchedByName)
{
    const auto compare = reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(&AE_CompareName));
    Collection *list = COL_Create("elements");
    std::vector<ApplElem *> elements;
    for (int i = 0; i < 100; ++i) {
        elements.push_back(AE_Create(("Elem" + std::to_string(i % 90)).c_str(), nullptr));
        COL_AppendObject(list, elements.back(), TRUE);
    }
    auto find = [&](const char *name, intptr_t mode) {
        ERR_Reset();
        void *found = COL_FindObjects(list, const_cast<char *>(name), compare, reinterpret_cast<void *>(mode), 1);
        releaseRef(found);
        return found;
    };
    EXPECT_EQ(find("Elem7", 0), elements[7]);
    EXPECT_EQ(find("elem95", 0), nullptr);
    EXPECT_EQ(find("ELEM89", 1), elements[89]);
    EXPECT_FALSE(ERR_isOccured());

    ApplElem *nameless = AE_Create(nullptr, nullptr);
    ASSERT_TRUE(COL_InsertObject(list, nameless, TRUE));  // before the cursor's element, 89
    EXPECT_EQ(find("Elem5", 0), elements[5]);
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_EQ(find("Elem89", 0), elements[89]);
    EXPECT_EQ(last_report().code, AO_NO_NAME);
    EXPECT_EQ(find("Missing", 0), nullptr);
    EXPECT_EQ(last_report().code, AO_NO_NAME);

    COL_Delete(list);
    releaseRef(nameless);
    for (ApplElem *element : elements)
        releaseRef(element);
}

TEST_F(ApplElemTest, DebugLinesShowTheCount)
{
    TraceCapture trace;
    DebugLevel level(16);
    ApplElem *element = AE_Create("Unit", nullptr);
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<void *>(element));
    increaseRef(element);
    releaseRef(element);
    EXPECT_EQ(trace.count("AE_IncreaseRef application element Unit (" + std::string(address) + ") refCnt 2\n"), 1);
    EXPECT_EQ(trace.count("AE_Delete deleting"), 0);
    releaseRef(element);
    EXPECT_EQ(trace.count("AE_Delete deleting application element Unit (" + std::string(address) + ") refCnt 0\n"), 1);
}

}  // namespace
