// The attributes of an instance: put in at their model position, found by
// name (with the driver's instance attributes loaded once), application
// attribute, referenced base element and position; their values; the
// father instance and the rights check of an instance.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "instance_fixture.h"
#include "model/application/appl_elem.h"
#include "foundation/containers/collection_cursor.h"
#include "instances/inst_elem.h"
#include "foundation/threads/thread_internal.h"
#include "ivrel_access_control.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asamc.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_collection.h"
#include "ivrel_driver.h"
#include "ivrel_error.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_keycode.h"
#include "ivrel_object.h"
#include "ivrel_user_group.h"
#include "ivrel_thread.h"
#include "support/test_support.h"
#include "support/thread_test_support.h"

namespace inst_elem_attrs_test {

namespace {

using namespace ivtest;

int32_t references(void *object) { return static_cast<ObjectHeader *>(object)->refCount; }

class InstElemAttrs : public InstanceModel {
protected:
    // The names of the instance's attributes in collection order.
    static std::vector<std::string> names(InstElem *instance)
    {
        std::vector<std::string> found;
        ObjectList *list = IE_ListAttributes(instance);
        for (int32_t i = 0; list && i < list->count; ++i) {
            const char *name = IA_GetName(static_cast<InstAttr *>(list->objects[i]), TRUE);
            found.emplace_back(name ? name : "<none>");
        }
        ObjectListDelete(list);
        return found;
    }

    // A new attribute of the element's application attribute of that name,
    // or an instance attribute proper of its own name.
    InstAttr *model_attribute(const char *applName)
    {
        ApplAttr *a = AE_GetApplAttrByName(element_, applName, 0);
        InstAttr *attribute = IA_Create(nullptr, a);
        releaseRef(a);
        return attribute;
    }

    // An instance of the element with only the attributes named, in that
    // order.
    InstElem *partial(std::initializer_list<const char *> applNames)
    {
        InstElem *instance = IE_Create(element_);
        for (const char *name : applNames) {
            InstAttr *attribute = model_attribute(name);
            EXPECT_TRUE(IE_AddAttribute(instance, attribute, TRUE));
            releaseRef(attribute);
        }
        return instance;
    }
};

// Each case puts one attribute into an instance and looks at the order of
// the attributes afterwards.
TEST_F(InstElemAttrs, InsertPutsAnAttributeAtItsModelPosition)
{
    struct Case {
        const char *what;
        std::vector<const char *> before;  // the instance's attributes
        const char *applName;              // the new one's application attribute; NULL: own name
        const char *ownName;
        std::vector<std::string> after;
    } cases[] = {
        {"in front of another name", {"Id", "Value"}, "Name", nullptr, {"Id", "Name", "Value"}},
        {"at the first place", {"Name", "Value"}, "Id", nullptr, {"Id", "Name", "Value"}},
        {"behind when the place is not filled", {"Id"}, "Value", nullptr, {"Id", "Value"}},
        {"named like no model attribute", {"Id", "Name", "Value"}, nullptr, "extra", {"Id", "Name", "Value", "extra"}},
    };
    for (const Case &c : cases) {
        InstElem *instance = IE_Create(element_);
        for (const char *name : c.before) {
            InstAttr *attribute = model_attribute(name);
            EXPECT_TRUE(IE_AddAttribute(instance, attribute, TRUE));
            releaseRef(attribute);
        }
        ASSERT_TRUE(IE_SetLinked(instance, TRUE));
        InstAttr *attribute = c.applName ? model_attribute(c.applName) : IA_Create(c.ownName, nullptr);
        EXPECT_TRUE(IE_InsertAttribute(instance, attribute, TRUE)) << c.what << last_report();
        EXPECT_EQ(names(instance), c.after) << c.what;
        EXPECT_FALSE(IE_IsLinked(instance)) << c.what;
        InstElem *owner = IA_GetInstElem(attribute);
        EXPECT_EQ(owner, instance) << c.what;
        releaseRef(owner);
        releaseRef(attribute);
        releaseRef(instance);
    }
}

// An attribute of the same name as the one at its model position replaces
// it: the same count, the new object in the place, the old one given back
// by the collection.  Putting in the attribute that is there changes
// nothing.
TEST_F(InstElemAttrs, InsertReplacesTheAttributeOfTheSameName)
{
    InstElem *instance = make(1, "a");
    InstAttr *old = IE_GetInstAttrByPos(instance, 2);
    ASSERT_NE(old, nullptr);
    const int32_t held = references(old);
    InstAttr *fresh = model_attribute("Value");

    ASSERT_TRUE(IE_InsertAttribute(instance, fresh, TRUE)) << last_report();
    EXPECT_EQ(COL_GetCount(ivrel::instance_attributes(instance)), 3);
    InstAttr *now = IE_GetInstAttrByPos(instance, 2);
    EXPECT_EQ(now, fresh);
    releaseRef(now);
    EXPECT_EQ(references(old), held - 1);
    releaseRef(old);

    ASSERT_TRUE(IE_InsertAttribute(instance, fresh, TRUE));
    EXPECT_EQ(COL_GetCount(ivrel::instance_attributes(instance)), 3);
    EXPECT_EQ(names(instance), (std::vector<std::string>{"Id", "Name", "Value"}));
    releaseRef(fresh);
    releaseRef(instance);

    // The replaced attribute, held by nobody else, goes with its hold on the
    // instance; the instance stays while the caller holds it.
    InstElem *kept = make(2, "b");
    const int32_t before = references(kept);
    InstAttr *another = model_attribute("Name");
    ASSERT_TRUE(IE_InsertAttribute(kept, another, TRUE)) << last_report();
    releaseRef(another);
    EXPECT_EQ(references(kept), before);
    EXPECT_STREQ(IE_GetName(kept), nullptr) << "the new attribute has no value yet";
    EXPECT_EQ(names(kept), (std::vector<std::string>{"Id", "Name", "Value"}));
    releaseRef(kept);
}

// An instance without attributes takes the attribute as its first and
// becomes its owner; an attribute of another instance moves over.
TEST_F(InstElemAttrs, InsertMakesTheInstanceTheOwner)
{
    InstElem *empty = IE_Create(element_);
    InstElem *other = partial({"Id", "Name"});
    InstAttr *moving = IE_GetInstAttrByPos(other, 1);

    ASSERT_TRUE(IE_InsertAttribute(empty, moving, TRUE)) << last_report();
    EXPECT_EQ(names(empty), (std::vector<std::string>{"Name"}));
    EXPECT_EQ(names(other), (std::vector<std::string>{"Id"}));
    InstElem *owner = IA_GetInstElem(moving);
    EXPECT_EQ(owner, empty);
    releaseRef(owner);
    releaseRef(moving);
    releaseRef(other);
    releaseRef(empty);

    InstElem *alive = IE_Create(element_);
    InstAttr *attribute = model_attribute("Id");
    const FailingCall calls[] = {
        failing_call(
            "no instance", [&] { return IE_InsertAttribute(nullptr, attribute, TRUE); }, FALSE, AO_NO_OBJECT,
            "Instance element"),
        failing_call(
            "no attribute", [&] { return IE_InsertAttribute(alive, nullptr, TRUE); }, FALSE, AO_NO_OBJECT,
            "Instance attribute"),
        failing_call(
            "an instance for the attribute",
            [&] { return IE_InsertAttribute(alive, reinterpret_cast<InstAttr *>(alive), TRUE); }, FALSE,
            AO_WRONG_OBJECT, "expected: IA, input: 1014"),
    };
    expect_failing_calls(calls);
    releaseRef(attribute);
    releaseRef(alive);
}

// A driver double that keeps one instance attribute, "Extra", for every
// instance it is asked about in load mode 3.
struct AttributeDriver {
    static inline int calls = 0;
    static inline bool fail = false;
    static ivbool get_object(Environment *, void *object)
    {
        ++calls;
        auto *instance = static_cast<InstElem *>(object);
        if (fail || IE_GetLoadMode(instance) != IE_LOAD_INST_ATTRS)
            return FALSE;
        InstAttr *extra = IA_Create("Extra", nullptr);
        const ivbool added = IE_AddAttribute(instance, extra, TRUE);
        releaseRef(extra);
        return added;
    }
};

class InstAttrsFromDriver : public InstElemAttrs {
protected:
    void SetUp() override
    {
        InstElemAttrs::SetUp();
        root_ = AC_Create(nullptr);  // keeps the list of loaded drivers
        driver_ = DRV_Create(&kTable);
        AE_SetDriver(element_, driver_);
        AE_SetDriverSelection(element_, 0x40);
        AttributeDriver::calls = 0;
        AttributeDriver::fail = false;
    }
    void TearDown() override
    {
        AE_SetDriver(element_, nullptr);
        releaseRef(driver_);
        releaseRef(root_);
        InstElemAttrs::TearDown();
    }

    static constexpr DriverTable kTable{"attrs", {},      nullptr, nullptr, &AttributeDriver::get_object,
                                        nullptr, nullptr, nullptr};
    AsamC *root_ = nullptr;
    Driver *driver_ = nullptr;
};

TEST_F(InstAttrsFromDriver, NamesAreMatchedByTheMode)
{
    InstElem *instance = make(7, "seven");
    const struct {
        const char *name;
        int32_t mode;
        int32_t position;  // -1: none
    } cases[] = {
        {"Name", 0, 1}, {"name", 0, -1}, {"name", 1, 1}, {"V*", 2, 2}, {"*", 2, 0}, {"Valu", 0, -1},
    };
    for (const auto &c : cases) {
        ERR_Reset();
        InstAttr *found = IE_GetInstAttrByName(instance, c.name, c.mode);
        InstAttr *expected = c.position >= 0 ? IE_GetInstAttrByPos(instance, c.position) : nullptr;
        EXPECT_EQ(found, expected) << c.name << " " << c.mode;
        if (c.position < 0) {
            EXPECT_EQ(last_report(),
                      (Reported{AO_NOT_FOUND, std::string("Attribute with name ") + c.name +
                                                  " at instance element with Id 7 of application element Test"}));
        }
        releaseRef(expected);
        releaseRef(found);
    }
    releaseRef(instance);
}

// A name none of the held attributes has makes the driver add the instance
// attributes, once per instance; the second miss asks nothing.
TEST_F(InstAttrsFromDriver, InstanceAttributesAreAskedForOnceAtTheFirstMiss)
{
    InstElem *instance = make(7, "seven");
    InstAttr *value = IE_GetInstAttrByName(instance, "Value", 0);
    EXPECT_NE(value, nullptr);
    releaseRef(value);
    EXPECT_EQ(AttributeDriver::calls, 0) << "a hit asks no driver";

    InstAttr *extra = IE_GetInstAttrByName(instance, "Extra", 0);
    ASSERT_NE(extra, nullptr) << last_report();
    EXPECT_EQ(AttributeDriver::calls, 1);
    EXPECT_EQ(names(instance), (std::vector<std::string>{"Id", "Name", "Value", "Extra"}));
    EXPECT_EQ(IE_GetLoadMode(instance), IE_LOAD_ALL);
    releaseRef(extra);

    EXPECT_EQ(IE_GetInstAttrByName(instance, "Other", 0), nullptr);
    EXPECT_EQ(AttributeDriver::calls, 1);
    EXPECT_EQ(ERR_GetLast(), AO_NOT_FOUND);
    EXPECT_EQ(COL_GetCount(ivrel::instance_attributes(instance)), 4);
    releaseRef(instance);
}

// A failed load is asked again at the next miss; a driver without instance
// attributes is never asked.
TEST_F(InstAttrsFromDriver, AFailedLoadIsRepeatedAndNoCapabilityAsksNothing)
{
    InstElem *instance = make(7, "seven");
    AttributeDriver::fail = true;
    EXPECT_EQ(IE_GetInstAttrByName(instance, "Extra", 0), nullptr);
    EXPECT_EQ(AttributeDriver::calls, 1);
    EXPECT_FALSE(instance->flags & ivrel::kIeInstAttrsLoaded);
    AttributeDriver::fail = false;
    InstAttr *extra = IE_GetInstAttrByName(instance, "Extra", 0);
    EXPECT_NE(extra, nullptr);
    EXPECT_EQ(AttributeDriver::calls, 2);
    releaseRef(extra);
    releaseRef(instance);

    AE_SetDriverSelection(element_, 0x1);
    InstElem *plain = make(8, "eight");
    EXPECT_TRUE(IE_LoadInstAttr(plain));
    EXPECT_TRUE(plain->flags & ivrel::kIeInstAttrsLoaded);
    EXPECT_EQ(IE_GetInstAttrByName(plain, "Extra", 0), nullptr);
    EXPECT_EQ(AttributeDriver::calls, 2);
    releaseRef(plain);
}

// A lookup by name takes a reference to the attribute it finds and to no
// other, and leaves the cursor of the attributes on it; an attribute
// without a name on the way is compared (and reported) as ever, and the
// walk goes on past it.
TEST_F(InstElemAttrs, LookupByNameTakesOnlyTheFoundAttribute)
{
    InstElem *instance = partial({"Id", "Name"});
    InstAttr *nameless = IA_Create(nullptr, nullptr);
    ASSERT_TRUE(IE_AddAttribute(instance, nameless, TRUE));
    releaseRef(nameless);
    InstAttr *value = model_attribute("Value");
    ASSERT_TRUE(IE_AddAttribute(instance, value, TRUE));
    releaseRef(value);
    instance->flags |= ivrel::kIeInstAttrsLoaded;
    Collection *attributes = ivrel::instance_attributes(instance);
    ASSERT_EQ(COL_GetCount(attributes), 4);
    auto member = [&](int32_t i) {
        int32_t held = 0;
        void *const *members = ivrel::collection_members(attributes, held, false);
        return members && i < held ? members[i] : nullptr;
    };
    const struct {
        const char *name;
        int32_t position;   // -1: none
        uint32_t reported;  // the last report after the lookup
    } cases[] = {
        {"Id", 0, ERR_NO_LAST_CODE},
        {"Name", 1, ERR_NO_LAST_CODE},
        {"Value", 3, AO_NO_ATTROBJ},
        {"Nope", -1, AO_NOT_FOUND},
    };
    for (const auto &c : cases) {
        std::vector<int32_t> before;
        for (int32_t i = 0; i < 4; ++i)
            before.push_back(references(member(i)));
        ERR_Reset();
        InstAttr *found = IE_GetInstAttrByName(instance, c.name, 0);
        EXPECT_EQ(ERR_GetLast(), c.reported) << c.name;
        EXPECT_EQ(found, c.position >= 0 ? member(c.position) : nullptr) << c.name;
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(references(member(i)), before[i] + (i == c.position ? 1 : 0)) << c.name << " " << i;
        if (c.position >= 0) {
            void *cursor = COL_GetObject(attributes, TRUE);
            EXPECT_EQ(cursor, member(c.position)) << c.name;
            releaseRef(cursor);
        }
        releaseRef(found);
    }
    releaseRef(instance);
}

TEST_F(InstElemAttrs, LookupsByApplicationAttributeByNameAndByPosition)
{
    InstElem *instance = make(3, "three");
    ApplAttr *valueAttr = AE_GetApplAttrByName(element_, "Value", 0);
    InstAttr *byAppl = IE_GetInstAttrByApplAttr(instance, valueAttr);
    InstAttr *atTwo = IE_GetInstAttrByPos(instance, 2);
    EXPECT_EQ(byAppl, atTwo);
    releaseRef(byAppl);
    releaseRef(atTwo);

    ApplAttr *found = IE_GetApplAttrByName(instance, "value", 1);
    EXPECT_EQ(found, valueAttr);
    releaseRef(found);
    releaseRef(valueAttr);

    const double number = 2.5;
    InstAttr *value = IE_GetInstAttrByPos(instance, 2);
    ASSERT_TRUE(IA_SetValue(value, &number));
    releaseRef(value);
    const auto *read = static_cast<const double *>(IE_GetAttrValueByPos(instance, 2));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(*read, 2.5);

    // Another element's attribute of the same name is not this one's.
    ApplElem *other = element("Other");
    ApplAttr *foreign = AE_GetApplAttrByName(other, "Value", 0);
    InstElem *bare = IE_Create(nullptr);
    const FailingCall calls[] = {
        failing_call(
            "foreign application attribute", [&] { return IE_GetInstAttrByApplAttr(instance, foreign); }, nullptr,
            AO_NOT_FOUND,
            "Attribute of application attribute Value at instance element with Id 3 of application element Test"),
        failing_call(
            "no attributes", [&] { return IE_GetInstAttrByApplAttr(bare, foreign); }, nullptr, AO_NO_ATTROBJ,
            "Instance element"),
        failing_call(
            "no attributes by name", [&] { return IE_GetInstAttrByName(bare, "Value", 0); }, nullptr, AO_NO_ATTROBJ,
            "Instance element"),
        failing_call(
            "no element", [&] { return IE_GetApplAttrByName(bare, "Value", 0); }, nullptr, AO_NO_APPLELEM,
            "Instance element"),
        failing_call(
            "no such application attribute", [&] { return IE_GetApplAttrByName(instance, "Nope", 0); }, nullptr,
            AO_NOT_FOUND, "Attribute Nope at application element Test"),
        failing_call(
            "negative position", [&] { return IE_GetAttrValueByPos(instance, -1); }, nullptr, AO_WRONG_ARGUMENTS,
            "IE_GetAttrValueByPos"),
        failing_call(
            "position at the count", [&] { return IE_GetInstAttrByPos(instance, 3); }, nullptr, AO_OUT_OF_RANGE,
            "Number of attributes, index 3, max 3"),
        failing_call(
            "value beyond the count", [&] { return IE_GetAttrValueByPos(instance, 3); }, nullptr, AO_OUT_OF_RANGE,
            "Number of attributes, index 3, max 3"),
        failing_call(
            "wrong instance", [&] { return IE_GetInstAttrByName(reinterpret_cast<InstElem *>(foreign), "x", 0); },
            nullptr, AO_WRONG_OBJECT, "expected: IE, input: 1000"),
    };
    expect_failing_calls(calls);
    EXPECT_TRUE(ERR_isOccured());
    releaseRef(bare);
    releaseRef(foreign);
    releaseRef(instance);
}

// In multi-threaded mode an attribute taken by position from a collection
// that no thread owns leaves the collection free: no attach, nothing for the
// caller to give up; the attribute comes with a reference and the cursor on
// it.  A collection that another thread holds is waited for: the attribute
// comes once that thread gives it up, with the value it set.
TEST_F(InstElemAttrs, AttributeByPositionLeavesAFreeCollectionFree)
{
    threadtest::MultiThreaded mode;
    InstElem *instance = make(3, "three");
    Collection *attributes = ivrel::instance_attributes(instance);
    DetachObject(attributes);
    ASSERT_EQ(COL_GetUsedByThread(attributes), 0u);
    InstAttr *held = IE_GetInstAttrByPos(instance, 2);
    ASSERT_NE(held, nullptr);
    const int32_t before = references(held);
    const uint64_t appends = ivrel::attach_appends();
    InstAttr *value = IE_GetInstAttrByPos(instance, 2);
    EXPECT_EQ(value, held);
    EXPECT_EQ(ivrel::attach_appends(), appends);
    EXPECT_EQ(COL_GetUsedByThread(attributes), 0u);
    EXPECT_EQ(ivrel::collection_cursor(attributes), 2);
    EXPECT_EQ(references(held), before + 1);
    releaseRef(value);

    std::atomic<bool> holding{false};
    std::thread worker([&] {
        AttachObject(attributes);
        InstAttr *own = IE_GetInstAttrByPos(instance, 2);
        holding = true;
        threadsleep(200);
        const double left = 0.25;
        IA_SetValue(own, &left);
        releaseRef(own);
        ThreadEnd();
    });
    while (!holding)
        std::this_thread::yield();
    value = IE_GetInstAttrByPos(instance, 2);
    ASSERT_NE(value, nullptr);
    const auto *read = static_cast<const double *>(IA_GetValue(value));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(*read, 0.25);
    worker.join();
    releaseRef(value);
    releaseRef(held);
    releaseRef(instance);
    ThreadDetach();
}

// The attribute that refers to an element of a base element id.
TEST_F(InstElemAttrs, TheAttributeReferringToABaseElement)
{
    BaseElem *unitBase = BE_Create("AoUnit");
    BE_SetId(unitBase, 13);
    ApplElem *units = element("Units");
    ASSERT_TRUE(AE_SetBaseElem(units, unitBase));
    ApplElem *e = element("Measured");
    ApplAttr *toUnit = attribute(e, "unit", nullptr, DT_LONGLONG);
    ApplRef *reference = AR_Create("unit_rel", "Units");
    AR_SetTargetApplElem(reference, units);
    ASSERT_TRUE(AA_SetReference(toUnit, reference));

    InstElem *instance = make(4, "four", e);
    InstAttr *byBase = IE_GetAttrByRefToElemByBeId(instance, 13);
    InstAttr *atThree = IE_GetInstAttrByPos(instance, 3);
    ASSERT_NE(byBase, nullptr) << last_report();
    EXPECT_EQ(byBase, atThree);
    releaseRef(byBase);
    releaseRef(atThree);

    ERR_Reset();
    EXPECT_EQ(IE_GetAttrByRefToElemByBeId(instance, 15), nullptr);
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_EQ(ERR_GetLast(), AO_NOT_FOUND);
    releaseRef(instance);
    releaseRef(reference);
    releaseRef(unitBase);
}

// The attribute whose target is a given instance: the targets are resolved
// from the ids as the walk reaches them, and each registers the attribute
// among its back-references.
TEST_F(InstElemAttrs, TheAttributeThatRefersToAnInstance)
{
    ApplElem *units = element("Units");
    units->flags |= ivrel::kAeLoaded | ivrel::kAeAllLoaded;
    ApplElem *e = element("Measured");
    ApplRef *toUnit = AR_Create("unit_rel", "Units");
    AR_SetTargetApplElem(toUnit, units);
    ApplRef *toMany = AR_Create("units_rel", "Units");
    AR_SetTargetApplElem(toMany, units);
    ASSERT_TRUE(AA_SetReference(attribute(e, "unit", nullptr, DT_LONGLONG), toUnit));
    ASSERT_TRUE(AA_SetReference(attribute(e, "units", nullptr, DS_LONGLONG), toMany));
    InstElem *metre = make(9, "m", units);
    InstElem *second = make(10, "s", units);
    InstElem *kelvin = make(11, "K", units);
    for (InstElem *unit : {metre, second, kelvin})
        ASSERT_TRUE(AE_AddInstElem(units, unit, TRUE));

    InstElem *instance = make(1, "x", e);
    set_value(instance, 3, 9);
    InstAttr *many = IE_GetInstAttrByPos(instance, 4);
    const int64_t ids[] = {10, 77, 9};
    ASSERT_TRUE(IA_SetLength(many, 3));
    ASSERT_TRUE(IA_SetValue(many, ids));

    InstAttr *byRef = IE_GetInstAttrByRef(instance, metre);
    InstAttr *atThree = IE_GetInstAttrByPos(instance, 3);
    EXPECT_EQ(byRef, atThree) << last_report();
    EXPECT_EQ(IE_GetInstAttrPosByRef(instance, metre), 3);
    ASSERT_NE(metre->references, nullptr);
    EXPECT_EQ(COL_GetCount(metre->references), 1) << "registered once";
    // The several targets: the instances found, in id order; the first
    // stands for them.
    EXPECT_EQ(IE_GetInstAttrPosByRef(instance, second), 4);
    InstElem *first = IA_GetTargetInstElem(many);
    EXPECT_EQ(first, second);
    releaseRef(first);
    ASSERT_NE(second->references, nullptr);
    EXPECT_EQ(COL_GetCount(second->references), 1);

    const FailingCall calls[] = {
        failing_call(
            "no attribute refers to it", [&] { return IE_GetInstAttrByRef(instance, kelvin); }, nullptr, AO_NOT_FOUND,
            "Instance attribute"),
        failing_call(
            "no position refers to it", [&] { return IE_GetInstAttrPosByRef(instance, kelvin); }, -1, AO_NOT_FOUND,
            "Instance attribute"),
        failing_call(
            "no target", [&] { return IE_GetInstAttrPosByRef(instance, nullptr); }, -1, AO_NO_OBJECT,
            "Instance element"),
        failing_call(
            "a target of another kind",
            [&] { return IE_GetInstAttrByRef(instance, reinterpret_cast<InstElem *>(many)); }, nullptr, AO_WRONG_OBJECT,
            "expected: IE, input: 1013 (ref)"),
    };
    expect_failing_calls(calls);

    releaseRef(atThree);
    releaseRef(byRef);
    releaseRef(many);
    releaseRef(instance);
    for (InstElem *unit : {metre, second, kelvin})
        releaseRef(unit);
    releaseRef(toMany);
    releaseRef(toUnit);
}

// The father through the instance's own FATHER reference; none for an
// element without father element.
TEST_F(InstElemAttrs, TheFatherIsTheInstanceTheFatherReferenceHolds)
{
    ApplElem *parents = element("Parent");
    parents->flags |= ivrel::kAeLoaded | ivrel::kAeAllLoaded;
    ApplElem *children = element("Child");
    ApplAttr *toParent = attribute(children, "parent", nullptr, DT_LONG);
    ApplRef *reference = AR_Create("parent_rel", "Parent");
    AR_SetTargetApplElem(reference, parents);
    AR_SetRelationship(reference, 0);
    ASSERT_TRUE(AA_SetReference(toParent, reference));

    InstElem *parent = make(40, "p", parents);
    ASSERT_TRUE(AE_AddInstElem(parents, parent, TRUE));
    InstElem *child = make(41, "c", children);
    set_value(child, 3, 40);
    InstElem *father = IE_GetFather(child);
    EXPECT_EQ(father, parent) << last_report();
    releaseRef(father);

    // An id that no instance has, and no id at all: no father.
    set_value(child, 3, 99);
    EXPECT_EQ(IE_GetFather(child), nullptr);
    set_value(child, 3, 0);
    EXPECT_EQ(IE_GetFather(child), nullptr);
    // The parent's element has no father element.
    EXPECT_EQ(IE_GetFather(parent), nullptr);

    releaseRef(child);
    releaseRef(parent);
    releaseRef(reference);
}

// The rights on an instance: its element's security, else its father's.
TEST_F(InstElemAttrs, RightsComeFromTheInstancesListOrItsFather)
{
    ASSERT_TRUE(KeycodeBegin());
    const int32_t read = KeycodeGet(9201, 0, 1);
    UserGroup *group = UG_Create(0);
    ASSERT_TRUE(UG_Add(group, 9201, 0));
    InstElem *instance = make(5, "five");
    AccessControlList *list = ACL_Create();
    auto *entry = static_cast<AccessControlListEntry *>(std::calloc(1, sizeof(AccessControlListEntry)));
    entry->keycode = read;
    ASSERT_TRUE(ACL_AppendEntry(list, entry));
    DetachObject(list);
    ASSERT_TRUE(IE_SetAccessControlList(instance, list));
    releaseRef(list);

    const struct {
        const char *what;
        int32_t level;
        uint32_t rights;
        bool granted;
    } cases[] = {
        {"no security, no father: every right", 0, 0x1F, true},
        {"instance security, read", 2, 1, true},
        {"instance security, update", 2, 2, false},
        {"instance security, read among others", 3, 0x3, true},
        {"element security only", 1, 1, false},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(AE_SetSecurityLevel(element_, c.level));
        EXPECT_EQ(IE_CheckAccessRight(instance, group, c.rights) != FALSE, c.granted) << c.what;
    }

    // An instance without list under instance security: refused.
    InstElem *unlisted = make(6, "six");
    ASSERT_TRUE(AE_SetSecurityLevel(element_, 2));
    EXPECT_FALSE(IE_CheckAccessRight(unlisted, group, 1));
    releaseRef(unlisted);

    const FailingCall calls[] = {
        failing_call(
            "no group", [&] { return IE_CheckAccessRight(instance, nullptr, 1); }, FALSE, AO_WRONG_ARGUMENTS,
            "IE_CheckAccessRight"),
        failing_call(
            "no rights", [&] { return IE_CheckAccessRight(instance, group, 0x10000); }, FALSE, AO_WRONG_ARGUMENTS,
            "IE_CheckAccessRight"),
        failing_call(
            "no instance", [&] { return IE_CheckAccessRight(nullptr, group, 1); }, FALSE, AO_NO_OBJECT, "AO_InstElem"),
    };
    expect_failing_calls(calls);

    // An instance without element is granted nothing.
    InstElem *bare = IE_Create(nullptr);
    EXPECT_FALSE(IE_CheckAccessRight(bare, group, 1));
    releaseRef(bare);
    ASSERT_TRUE(AE_SetSecurityLevel(element_, 0));
    releaseRef(instance);
    UG_Delete(group);
    KeycodeDelete();
}

// Without security on its element an instance has the rights of its father.
TEST_F(InstElemAttrs, AnInstanceWithoutSecurityHasItsFathersRights)
{
    ASSERT_TRUE(KeycodeBegin());
    const int32_t read = KeycodeGet(9202, 0, 1);
    UserGroup *group = UG_Create(0);
    ASSERT_TRUE(UG_Add(group, 9202, 0));

    ApplElem *parents = element("Parent");
    parents->flags |= ivrel::kAeLoaded | ivrel::kAeAllLoaded;
    ASSERT_TRUE(AE_SetSecurityLevel(parents, 2));
    ApplElem *children = element("Child");
    ApplAttr *toParent = attribute(children, "parent", nullptr, DT_LONGLONG);
    ApplRef *reference = AR_Create("parent_rel", "Parent");
    AR_SetTargetApplElem(reference, parents);
    AR_SetRelationship(reference, 0);
    ASSERT_TRUE(AA_SetReference(toParent, reference));

    InstElem *parent = make(50, "p", parents);
    ASSERT_TRUE(AE_AddInstElem(parents, parent, TRUE));
    AccessControlList *list = ACL_Create();
    auto *entry = static_cast<AccessControlListEntry *>(std::calloc(1, sizeof(AccessControlListEntry)));
    entry->keycode = read;
    ASSERT_TRUE(ACL_AppendEntry(list, entry));
    DetachObject(list);
    ASSERT_TRUE(IE_SetAccessControlList(parent, list));
    releaseRef(list);
    InstElem *child = make(51, "c", children);
    set_value(child, 3, 50);

    EXPECT_TRUE(IE_CheckAccessRight(child, group, 1)) << last_report();
    EXPECT_FALSE(IE_CheckAccessRight(child, group, 8));

    releaseRef(child);
    releaseRef(parent);
    releaseRef(reference);
    UG_Delete(group);
    KeycodeDelete();
}

// Fathers that lead back to an instance met before grant nothing (and the
// check ends).
TEST_F(InstElemAttrs, ACircleOfFathersGrantsNothing)
{
    UserGroup *group = UG_Create(0);
    ApplElem *xs = element("X");
    ApplElem *ys = element("Y");
    std::vector<ApplRef *> made;
    for (auto [from, to, name] : {std::tuple{xs, ys, "Y"}, std::tuple{ys, xs, "X"}}) {
        from->flags |= ivrel::kAeLoaded | ivrel::kAeAllLoaded;
        ApplRef *reference = AR_Create("father_rel", name);
        AR_SetTargetApplElem(reference, to);
        AR_SetRelationship(reference, 0);
        ASSERT_TRUE(AA_SetReference(attribute(from, "father", nullptr, DT_LONGLONG), reference));
        made.push_back(reference);
    }
    InstElem *x = make(60, "x", xs);
    InstElem *y = make(61, "y", ys);
    ASSERT_TRUE(AE_AddInstElem(xs, x, TRUE));
    ASSERT_TRUE(AE_AddInstElem(ys, y, TRUE));
    set_value(x, 3, 61);
    set_value(y, 3, 60);
    InstElem *father = IE_GetFather(x);
    ASSERT_EQ(father, y) << last_report();
    releaseRef(father);

    ERR_Reset();
    EXPECT_FALSE(IE_CheckAccessRight(x, group, 1));
    EXPECT_EQ(last_report(), (Reported{AO_ACCESS_DENIED, "Instance element is its own father"}));

    // The pools hold the instances: their fathers' ids are taken away first.
    set_value(x, 3, 0);
    set_value(y, 3, 0);
    EXPECT_TRUE(IE_CheckAccessRight(x, group, 1)) << "no father, no security";
    releaseRef(y);
    releaseRef(x);
    for (ApplRef *reference : made)
        releaseRef(reference);
    UG_Delete(group);
}

}  // namespace

}  // namespace inst_elem_attrs_test
