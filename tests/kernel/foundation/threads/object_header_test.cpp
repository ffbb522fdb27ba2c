/*
 * Checks how the functions shared by all kernel objects treat an object's header: the type code,
 * its name, and the reference count. Headers built on the stack stand in for objects, so codes and
 * slots can be set freely. A real element is then passed to collection functions to show that they
 * go by the stored code. Failures are read back from the last error report.
 */
#include "objects/object_check.h"
#include "ivrel_appl_elem.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace object_header_test {

namespace {

using namespace ivtest;

using ObjectHeaderTest = KernelTest;

TEST_F(ObjectHeaderTest, TypeNamesOfKernelAndApiKinds)
{
    struct Case {
        uint32_t code;
        const char *name;  // nullptr: no name, reported
    };
    // Includes codes right beside named ones: 2018 lies between two iterators, and 999 and 1027
    // lie just outside the named 1000 and 1026.
    const Case cases[] = {
        {1000, "ApplAttr"},
        {1001, "ApplElem"},
        {1008, "Collection"},
        {1015, "InstRef"},
        {1024, "AccessControlList"},
        {1026, "UserGroup"},
        {2000, "BaseStructure"},
        {2017, "NameValueIterator"},
        {2019, "NameValueUnitIterator"},
        {2023, "EnumerationDefinition"},
        {2018, nullptr},
        {2024, nullptr},
        {10004, nullptr},
        {999, nullptr},
        {1027, nullptr},
        {2025, nullptr},
    };
    for (const Case &c : cases) {
        ObjectHeader header{c.code, nullptr, nullptr, nullptr, nullptr, 1};
        // Without this, the report of one unnamed code would still be there when the next case is
        // checked.
        ERR_Reset();
        const char *name = getObjTypeName(&header);
        EXPECT_EQ(getObjType(&header), c.code);
        if (c.name) {
            EXPECT_STREQ(name, c.name) << c.code;
            EXPECT_FALSE(ERR_isOccured()) << c.code;
        } else {
            EXPECT_EQ(name, nullptr) << c.code;
            EXPECT_EQ(last_report().code, AO_NOT_IMPLEMENTED) << c.code;
            EXPECT_EQ(last_report().parameter, "Unsupported object type " + std::to_string(c.code));
        }
    }
}

TEST_F(ObjectHeaderTest, MissingObjectsAndEmptySlots)
{
    EXPECT_EQ(getObjType(nullptr), 0u);
    EXPECT_EQ(getObjTypeName(nullptr), nullptr);
    EXPECT_EQ(last_report().code, AO_NO_OBJECT);
    EXPECT_EQ(last_report().parameter, "Expect VoidObj");

    // Clears the report of the missing object above, so the last check covers only the calls from
    // here on.
    ERR_Reset();
    EXPECT_TRUE(releaseRef(nullptr));
    increaseRef(nullptr);
    ObjectHeader bare{OBJ_DRIVER, nullptr, nullptr, nullptr, nullptr, 1};
    EXPECT_TRUE(releaseRef(&bare));
    increaseRef(&bare);
    // Read after one release and one increase, so it shows their net effect: 1 before, 1 after.
    EXPECT_EQ(bare.refCount, 1);
    EXPECT_FALSE(ERR_isOccured());
}

// Typed functions report a missing object with the kind's name and another
// kind with the type code found, then answer their failure value.
TEST_F(ObjectHeaderTest, TypedFunctionsCheckTheirObject)
{
    ApplElem *element = AE_Create("Element", nullptr);
    // The casts get past the compiler, leaving the run-time check to find 1001, the code of an
    // ApplElem.
    const FailingCall calls[] = {
        failing_call(
            "COL with AE", [&] { return COL_GetName(reinterpret_cast<Collection *>(element), 1); },
            static_cast<char *>(nullptr), AO_WRONG_OBJECT, "expected: COL, input: 1001"),
        failing_call(
            "COL missing", [] { return COL_Delete(nullptr); }, FALSE, AO_NO_OBJECT, "Collection"),
        failing_call(
            "COL increase with AE", [&] { return COL_IncreaseRef(reinterpret_cast<Collection *>(element)); }, FALSE,
            AO_WRONG_OBJECT, "expected: COL, input: 1001"),
    };
    expect_failing_calls(calls);
    // Released only now because the calls above hold the element by reference and use it when run.
    releaseRef(element);
}

}  // namespace

}  // namespace object_header_test
