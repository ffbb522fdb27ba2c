// Instance attributes: the checks of their routines, what a new one takes
// from its name and application attribute, and their life with their owning
// instance: the instance's attribute list, the owner moving from one
// instance to another, and both destroyed when the last outside reference
// goes.
#include <gtest/gtest.h>

#include <cstdint>

#include "instances/inst_attr.h"
#include "instances/inst_elem.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_object.h"
#include "ivrel_trace.h"
#include "support/test_support.h"
#include "support/thread_test_support.h"

namespace inst_attr_test {

namespace {

using namespace ivtest;

int32_t references(void *object) { return static_cast<ObjectHeader *>(object)->refCount; }

int32_t attribute_count(InstElem *instance)
{
    return ivrel::instance_attributes(instance) ? COL_GetCount(ivrel::instance_attributes(instance)) : 0;
}

InstElem *owner_of(InstAttr *attribute)
{
    InstElem *owner = IA_GetInstElem(attribute);
    releaseRef(owner);
    return owner;
}

class InstAttrTest : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        applAttr_ = AA_Create("Voltage", nullptr);
        ASSERT_NE(applAttr_, nullptr);
        ASSERT_TRUE(AA_SetDataType(applAttr_, DT_DOUBLE));
    }
    void TearDown() override
    {
        EXPECT_EQ(references(applAttr_), 1) << "an instance attribute kept its application attribute";
        releaseRef(applAttr_);
    }

    ApplAttr *applAttr_ = nullptr;
};

TEST_F(InstAttrTest, RoutinesCheckTheirArguments)
{
    ApplElem *element = AE_Create("Element", nullptr);
    InstElem *instance = IE_Create(nullptr);
    InstAttr *attribute = IA_Create("Comment", nullptr);
    auto *wrongAttr = reinterpret_cast<InstAttr *>(element);
    auto *wrongInstance = reinterpret_cast<InstElem *>(element);
    const FailingCall calls[] = {
        failing_call(
            "delete missing", [] { return IA_Delete(nullptr); }, FALSE, AO_NO_OBJECT, "Instance attribute"),
        failing_call(
            "increase with AE", [&] { return IA_IncreaseRef(wrongAttr); }, FALSE, AO_WRONG_OBJECT,
            "expected: IA, input: 1001"),
        failing_call(
            "owner missing", [] { return IA_GetInstElem(nullptr); }, static_cast<InstElem *>(nullptr), AO_NO_OBJECT,
            "Instance attribute"),
        failing_call(
            "owner set to AE", [&] { return IA_SetInstElem(attribute, wrongInstance); }, FALSE, AO_WRONG_OBJECT,
            "expected: IE, input: 1001"),
        failing_call(
            "add missing", [&] { return IE_AddAttribute(instance, nullptr, TRUE); }, FALSE, AO_NO_OBJECT,
            "Instance attribute"),
        failing_call(
            "add AE", [&] { return IE_AddAttribute(instance, wrongAttr, TRUE); }, FALSE, AO_WRONG_OBJECT,
            "expected: IA, input: 1001"),
        failing_call(
            "add to AE", [&] { return IE_AddAttribute(wrongInstance, attribute, TRUE); }, FALSE, AO_WRONG_OBJECT,
            "expected: IE, input: 1001"),
    };
    expect_failing_calls(calls);
    EXPECT_EQ(owner_of(attribute), nullptr);
    EXPECT_EQ(attribute_count(instance), 0);
    releaseRef(attribute);
    releaseRef(instance);
    releaseRef(element);
}

// A named attribute has a name object of its own; an unnamed one shares its
// application attribute's; either takes its data type from the application
// attribute, which it holds until it is destroyed.
TEST_F(InstAttrTest, NewAttributeTakesNameAndTypeFromWhatItIsGiven)
{
    Generic *shared = AA_GetNameObject(applAttr_);
    releaseRef(shared);
    struct Case {
        const char *name;
        bool withApplAttr;
        const char *expectedName;
        DataType expectedType;
        bool sharesName;
    } const cases[] = {
        {"Comment", false, "Comment", DT_UNKNOWN, false},
        {"Reading", true, "Reading", DT_DOUBLE, false},
        {nullptr, true, "Voltage", DT_DOUBLE, true},
        {nullptr, false, nullptr, DT_UNKNOWN, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(no name)");
        InstAttr *attribute = IA_Create(c.name, c.withApplAttr ? applAttr_ : nullptr);
        ASSERT_NE(attribute, nullptr);
        EXPECT_EQ(references(attribute), 1);
        EXPECT_EQ(attribute->applAttr, c.withApplAttr ? applAttr_ : nullptr);
        EXPECT_EQ(references(applAttr_), c.withApplAttr ? 2 : 1);
        EXPECT_EQ(attribute->dataType, c.expectedType);
        EXPECT_EQ(attribute->count, 1);
        EXPECT_EQ(attribute->flags, ivrel::kIaSelected);
        EXPECT_EQ(attribute->owner, nullptr);
        if (c.expectedName) {
            ASSERT_NE(attribute->name, nullptr);
            EXPECT_STREQ(static_cast<const char *>(GEN_GetValue(attribute->name)), c.expectedName);
        } else {
            EXPECT_EQ(attribute->name, nullptr);
        }
        EXPECT_EQ(attribute->name == shared, c.sharesName);
        EXPECT_TRUE(IA_Delete(attribute));
        EXPECT_EQ(references(applAttr_), 1);
    }
    EXPECT_FALSE(ERR_isOccured()) << last_report();
}

// An added attribute and its instance hold each other; the instance goes
// when only its attributes still hold it, and takes them along.
TEST_F(InstAttrTest, InstanceAndItsAttributesGoTogether)
{
    TraceCapture trace;
    ERR_Reset();  // opening the trace file is reported
    InstElem *instance = IE_Create(nullptr);
    for (const char *name : {"First", "Second"}) {
        InstAttr *attribute = IA_Create(name, applAttr_);
        ASSERT_TRUE(IE_AddAttribute(instance, attribute, TRUE));
        EXPECT_EQ(owner_of(attribute), instance);
        EXPECT_EQ(references(attribute), 2);  // the caller's and the list's
        releaseRef(attribute);
    }
    EXPECT_EQ(attribute_count(instance), 2);
    EXPECT_EQ(references(instance), 3);  // the caller's and one per attribute
    EXPECT_EQ(references(applAttr_), 3);

    IE_IncreaseRef(instance);
    releaseRef(instance);  // one outside reference is still there
    EXPECT_EQ(references(instance), 3);
    DebugLevel level(13);
    releaseRef(instance);
    EXPECT_EQ(trace.count("IE_Delete instance element"), 1);
    EXPECT_FALSE(ERR_isOccured()) << last_report();
}

// An attribute added to a second instance leaves the first one's list and
// gives its reference to the first instance back.
TEST_F(InstAttrTest, AttributeMovesToItsNewOwner)
{
    InstElem *first = IE_Create(nullptr);
    InstElem *second = IE_Create(nullptr);
    InstAttr *kept = IA_Create("Kept", nullptr);
    InstAttr *moved = IA_Create("Moved", applAttr_);
    ASSERT_TRUE(IE_AddAttribute(first, kept, TRUE));
    ASSERT_TRUE(IE_AddAttribute(first, moved, TRUE));
    ASSERT_EQ(references(first), 3);

    ASSERT_TRUE(IE_AddAttribute(second, moved, TRUE));
    EXPECT_EQ(owner_of(moved), second);
    EXPECT_EQ(attribute_count(first), 1);
    EXPECT_EQ(attribute_count(second), 1);
    EXPECT_EQ(references(first), 2);
    EXPECT_EQ(references(second), 2);
    EXPECT_EQ(references(moved), 2);  // the caller's and the second list's

    // Setting the owner it has changes nothing.
    EXPECT_TRUE(IA_SetInstElem(moved, second));
    EXPECT_EQ(references(second), 2);
    EXPECT_EQ(attribute_count(second), 1);

    releaseRef(kept);
    releaseRef(moved);
    releaseRef(first);
    releaseRef(second);
    EXPECT_FALSE(ERR_isOccured()) << last_report();
}

// An attribute the caller still holds outlives its destroyed instance
// without owner; an attribute given an owner without being added gives the
// owner back when it goes.
TEST_F(InstAttrTest, AttributeOutlivesItsInstanceWithoutOwner)
{
    InstElem *instance = IE_Create(nullptr);
    InstAttr *attribute = IA_Create(nullptr, applAttr_);
    ASSERT_TRUE(IE_AddAttribute(instance, attribute, TRUE));
    releaseRef(instance);
    EXPECT_EQ(owner_of(attribute), nullptr);
    EXPECT_EQ(references(attribute), 1);

    InstElem *other = IE_Create(nullptr);
    ASSERT_TRUE(IA_SetInstElem(attribute, other));
    EXPECT_EQ(references(other), 2);
    EXPECT_TRUE(IA_SetInstElem(attribute, nullptr));
    EXPECT_EQ(references(other), 1);
    ASSERT_TRUE(IA_SetInstElem(attribute, other));
    releaseRef(attribute);
    EXPECT_EQ(references(other), 1);
    releaseRef(other);
    EXPECT_FALSE(ERR_isOccured()) << last_report();
}

// In multi-threaded mode the delete thread destroys an instance that still
// owns attributes, taking its attribute collection from the thread that
// filled it, and the attributes go with it.
TEST_F(InstAttrTest, DeleteThreadDestroysAnInstanceWithItsAttributes)
{
    SetMultithreaded(TRUE);
    InstElem *instance = IE_Create(nullptr);
    for (const char *name : {"First", "Second"}) {
        InstAttr *attribute = IA_Create(name, applAttr_);
        ASSERT_TRUE(IE_AddAttribute(instance, attribute, TRUE));
        releaseRef(attribute);
    }
    ASSERT_TRUE(releaseRefThread(IE_Create(nullptr)));  // starts the delete thread
    releaseRef(instance);                               // handed to it
    EXPECT_TRUE(threadtest::eventually([] { return GetNumberOfObjectsToDelete() == 0; }));
    SetMultithreaded(FALSE);
    ivrel::stop_delete_thread();
    ivrel::drop_delete_queue();
    ThreadDetach();
    EXPECT_EQ(references(applAttr_), 1);
}

}  // namespace

}  // namespace inst_attr_test
