// The selection state of an element: the select item as a record, selecting
// by reference (with its back-reference, the virtual cases and relation
// names), saving and restoring, and the two generic object dispatchers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "instance_fixture.h"
#include "model/application/appl_elem.h"
#include "instances/inst_elem.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_error_codes.h"
#include "ivrel_generic.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_selection_state.h"
#include "ivrel_submatrix.h"
#include "ivrel_user_group.h"
#include "ivrel_variable.h"
#include "support/test_support.h"

namespace selection_state_test {

namespace {

using namespace ivtest;

// The kind has to be read before the cast: a Generic has a header struct of its own with the count
// in another place, so reading it through ObjectHeader would give a different field. The tests
// compare this number before and after a call to see who took or gave back a reference.
int32_t references(void *object)
{
    if (getObjType(object) == OBJ_GENERIC)
        return static_cast<GenericObjectHeader *>(object)->refCount;
    return static_cast<ObjectHeader *>(object)->refCount;
}

// Adds to InstanceModel a list of objects that live until the test ends, so a test can write
// number(5) inside a call and forget the pointer. The other helpers build elements with base ids
// or references and read or set the loaded bit.
class SelectionStateTest : public InstanceModel {
protected:
    void TearDown() override
    {
        // The newest object goes first, and the base class tears down after the list is empty, so
        // the model is still there while these references are given back.
        for (auto it = values_.rbegin(); it != values_.rend(); ++it)
            releaseRef(*it);
        InstanceModel::TearDown();
    }

    Generic *number(int64_t n)
    {
        // The fixture keeps the creation reference and the caller gets a borrowed pointer. A fresh
        // number therefore counts 1, and 2 once an element holds it too; a test must not release
        // it.
        Generic *value = GEN_Create(DT_LONGLONG, &n, nullptr);
        values_.push_back(value);
        return value;
    }
    Generic *text(const char *t)
    {
        Generic *value = GEN_Create(DT_STRING, t, nullptr);
        values_.push_back(value);
        return value;
    }

    // A new element of a base element with that id.
    ApplElem *based(const char *name, int32_t baseId)
    {
        BaseElem *base = BE_Create(name);
        BE_SetId(base, baseId);
        // Keeps the creation reference of the base element for TearDown; the element made below
        // gets the base set but is not on this list.
        values_.push_back(base);
        ApplElem *e = element(name);
        EXPECT_TRUE(AE_SetBaseElem(e, base));
        return e;
    }

    // A reference attribute of the element to the target (its target set).
    ApplAttr *refer(ApplElem *from, const char *attrName, const char *relName, ApplElem *to)
    {
        ApplAttr *a = attribute(from, attrName, nullptr, DT_LONGLONG);
        ApplRef *reference = AR_Create(relName, AE_GetName(to, TRUE));
        // AR_Create is given just the target's name; the pointer is set by hand so that the
        // reference leads straight to the element.
        AR_SetTargetApplElem(reference, to);
        EXPECT_TRUE(AA_SetReference(a, reference));
        // Gives back the creation reference, so from here on the attribute is what keeps the
        // reference object alive.
        releaseRef(reference);
        return a;
    }

    // The bit is the probe of these tests: they set it by hand, call a setter and look whether it
    // was cleared. Cleared means that the setter saw a change of the selection; still set means
    // that it saw none. Without an argument both helpers work on element_.
    bool loaded(ApplElem *e = nullptr) { return ((e ? e : element_)->flags & ivrel::kAeLoaded) != 0; }
    void set_loaded(ApplElem *e = nullptr) { (e ? e : element_)->flags |= ivrel::kAeLoaded; }

    static std::string select_name(ApplElem *e)
    {
        const char *name = AE_GetSelectAttrName(e, TRUE);
        return name ? name : "<none>";
    }
    static std::string relation_name(ApplElem *e)
    {
        const char *name = AE_GetSelectRelName(e, TRUE);
        return name ? name : "<none>";
    }

private:
    // One reference per entry. The pointers are untyped because Generics and base elements share
    // the list.
    std::vector<void *> values_;
};

TEST_F(SelectionStateTest, SelectItemIsExchangedAsARecord)
{
    // The cast is needed because the record's name field is a plain char pointer. The third field
    // is the condition, read back as 4 below.
    ElemSelectItem wanted{const_cast<char *>("Value"), 0, 4, number(7)};
    set_loaded();
    ASSERT_TRUE(AE_SetSelectItem(element_, &wanted));
    EXPECT_FALSE(loaded());
    EXPECT_EQ(references(wanted.value), 2) << "the element holds the value";

    // Share 1 is the element's own record; share 0 a copy of everything.
    ElemSelectItem *own = AE_GetSelectItem(element_, TRUE);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own, AE_GetSelectItem(element_, TRUE));
    EXPECT_STREQ(own->attrName, "Value");
    EXPECT_EQ(own->condition, 4);
    EXPECT_EQ(own->value, wanted.value);
    // The copy has three parts with separate owners: the name string, a reference to a new value
    // object and the record itself. The caller gives them back one by one, the fields before the
    // record that points to them.
    ElemSelectItem *copy = AE_GetSelectItem(element_, FALSE);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->attrName, own->attrName);
    EXPECT_STREQ(copy->attrName, "Value");
    EXPECT_EQ(copy->condition, 4);
    ASSERT_NE(copy->value, nullptr);
    EXPECT_NE(copy->value, own->value);
    // Another object with equal content: the value was copied, not shared with one more reference.
    EXPECT_EQ(ObjectCompare(copy->value, own->value), 0);
    std::free(copy->attrName);
    releaseRef(copy->value);
    std::free(copy);

    // Handing the element's own record back changes nothing.
    set_loaded();
    // The argument is the very record the setter writes to. A setter that freed the old fields
    // before reading the new ones would read freed memory here.
    EXPECT_TRUE(AE_SetSelectItem(element_, own));
    EXPECT_TRUE(loaded());
    EXPECT_STREQ(select_name(element_).c_str(), "Value");

    // NULL empties the item without touching the loaded bit.
    EXPECT_TRUE(AE_SetSelectItem(element_, nullptr));
    EXPECT_TRUE(loaded());
    EXPECT_EQ(AE_GetSelectCondition(element_), 0);
    EXPECT_EQ(AE_GetSelectValueObj(element_), nullptr);
    EXPECT_EQ(references(wanted.value), 1);
    // An element without a select item still gives a record, with null fields. The caller has to
    // free it like a filled one.
    ElemSelectItem *empty = AE_GetSelectItem(element_, FALSE);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->attrName, nullptr);
    EXPECT_EQ(empty->value, nullptr);
    std::free(empty);
}

TEST_F(SelectionStateTest, OnlyAChangedSelectItemAsksTheDriverAgain)
{
    struct Case {
        const char *name;
        int32_t condition;
        int64_t value;
        bool keepsLoaded;
    };
    const Case cases[] = {
        {"Value", 1, 5, true},   // the same item
        {"VALUE", 1, 5, true},   // names compare ignoring case
        {"Value", 4, 5, false},  // another condition
        {"Value", 1, 6, false},  // another value
        {"Name", 1, 5, false},   // another attribute
    };
    for (const Case &c : cases) {
        // Each case starts again from Value, condition 1, value 5, since the case before may have
        // replaced the item. The bit is set only after that, so that just the second call can
        // clear it.
        ASSERT_TRUE(AE_SelectInstElem(element_, "Value", 1, number(5)));
        set_loaded();
        // number() makes a new Generic, so the first case passes another object that also holds 5.
        // The bit stays set, which shows that values are compared by content and not by pointer.
        EXPECT_TRUE(AE_SelectInstElem(element_, c.name, c.condition, number(c.value)));
        EXPECT_EQ(loaded(), c.keepsLoaded) << c.name << " " << c.condition << " " << c.value;
    }

    // Name selections: a pattern, an exact name, and "*" or NULL for none.
    ASSERT_TRUE(AE_SelectInstElemByName(element_, "pump*"));
    // Selecting by name fills the same select item as AE_SelectInstElem, on the attribute "Name":
    // condition 13 for the pattern form and 1 for the exact one. It replaces whatever item was set
    // before.
    EXPECT_EQ(select_name(element_), "Name");
    EXPECT_EQ(AE_GetSelectCondition(element_), 13);
    ASSERT_TRUE(AE_SelectInstElemByNameNoWildCard(element_, "pump"));
    EXPECT_EQ(AE_GetSelectCondition(element_), 1);
    // The cast gives both list entries one type; with a bare nullptr the loop's list type could
    // not be deduced.
    for (const char *none : {"*", static_cast<const char *>(nullptr)}) {
        // Sets an item first, so that the empty result below comes from the call under test.
        ASSERT_TRUE(AE_SelectInstElemByName(element_, "pump"));
        EXPECT_TRUE(AE_SelectInstElemByName(element_, none));
        EXPECT_EQ(select_name(element_), "<none>");
        EXPECT_EQ(AE_GetSelectValueObj(element_), nullptr);
    }
}

TEST_F(SelectionStateTest, AReferenceInstanceIsHeldAndKnowsTheElement)
{
    ApplElem *plant = element("Plant");
    InstElem *owner = make(3, "owner", plant);
    // The fixture may hold references of its own, so the test checks differences from these
    // starting counts and not fixed numbers.
    const int32_t elementCount = references(element_), ownerCount = references(owner);

    set_loaded();
    ASSERT_TRUE(AE_SelectInstElemByRef(element_, owner)) << last_report();
    EXPECT_FALSE(loaded());
    EXPECT_EQ(references(owner), ownerCount + 1);
    // The link runs both ways: the element holds the instance, and the instance's references
    // collection holds the element. One select therefore raises both counts by one.
    EXPECT_EQ(references(element_), elementCount + 1) << "the instance's back-reference";
    ASSERT_NE(owner->references, nullptr);
    EXPECT_TRUE(COL_ObjectIn(owner->references, element_));
    // The getter hands out a counted reference. Without the release below, the count checks after
    // clearing would be one too high.
    InstElem *seen = AE_GetSelectRef(element_);
    EXPECT_EQ(seen, owner);
    releaseRef(seen);

    // The same instance again is no change.
    set_loaded();
    EXPECT_TRUE(AE_SelectInstElemByRef(element_, owner));
    EXPECT_TRUE(loaded());

    // Anything but an instance is refused.
    Generic *notAnInstance = number(1);
    // The Generic is passed off as an instance, so the call has to look at the object's kind
    // first. The refusal leaves the earlier selection in place, as the next lines check.
    EXPECT_FALSE(AE_SelectInstElemByRef(element_, reinterpret_cast<InstElem *>(notAnInstance)));
    EXPECT_EQ(ERR_GetLast(), AO_WRONG_OBJECT);
    InstElem *still = AE_GetSelectRef(element_);
    EXPECT_EQ(still, owner);
    releaseRef(still);

    // Clearing gives both references back.
    EXPECT_TRUE(AE_SelectInstElemByRef(element_, nullptr));
    EXPECT_EQ(references(owner), ownerCount);
    EXPECT_EQ(references(element_), elementCount);
    EXPECT_FALSE(COL_ObjectIn(owner->references, element_));

    // When the instance ends, the element stops selecting by it.
    ASSERT_TRUE(AE_SelectInstElemByRef(element_, owner));
    // The element still selects by the owner at this point, yet that hold does not keep the
    // instance alive: when the test gives up its reference, the element's pointer becomes null and
    // the back-reference is returned. The owner must not be touched after this line.
    releaseRef(owner);
    EXPECT_EQ(element_->selectByRefInstance, nullptr);
    EXPECT_EQ(references(element_), elementCount);
}

TEST_F(SelectionStateTest, AnElementThatEndsLeavesItsReferenceInstance)
{
    InstElem *owner = make(3, "owner");
    const int32_t ownerCount = references(owner);
    // Made directly and not through element(), so the test itself ends it. This is the opposite
    // direction of the test before: the element goes first and the instance has to survive.
    ApplElem *shortLived = AE_Create("ShortLived", nullptr);
    ASSERT_TRUE(AE_SelectInstElemByRef(shortLived, owner));
    EXPECT_TRUE(COL_ObjectIn(owner->references, shortLived));
    releaseRef(shortLived);  // the element's count meets its internal references
    EXPECT_EQ(COL_GetCount(owner->references), 0);
    EXPECT_EQ(references(owner), ownerCount);
    releaseRef(owner);
}

TEST_F(SelectionStateTest, VirtualInstancesSelectTheirKeyById)
{
    struct Case {
        int32_t ownBase, virtualBase;
    };
    // The pairs are the base id of the selecting element and that of the virtual element whose
    // instance is passed in: 3 with 38, and 38 with 39.
    for (const Case c : {Case{3, 38}, Case{38, 39}}) {
        SCOPED_TRACE(c.ownBase);
        ApplElem *own = based(c.ownBase == 3 ? "Measurement" : "SubMatrix", c.ownBase);
        ApplElem *shown = based(c.virtualBase == 38 ? "VirtualSubMatrix" : "VirtualColumn", c.virtualBase);
        ASSERT_TRUE(AE_SetVirtual(shown, TRUE));
        // Registers a row that ties the key 77 and the name "part" to a new virtual id. The
        // instance below carries that virtual id, and selecting by it has to find the way back to
        // 77.
        const T_LONGLONG virtualId = AE_GetVirtualIeId(shown, make_id(77), "part");
        InstElem *instance = make(LongLongToAO_Id(virtualId.low, virtualId.high), "part", shown);
        ASSERT_TRUE(AE_SelectInstElemByRef(own, instance)) << last_report();
        // No instance is held in this case. The call turns the reference into an ordinary select
        // item instead: attribute "Id", condition 1, value 77.
        EXPECT_EQ(own->selectByRefInstance, nullptr);
        EXPECT_EQ(select_name(own), "Id");
        EXPECT_EQ(AE_GetSelectCondition(own), 1);
        void *value = AE_GetSelectValueObj(own);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(*static_cast<int64_t *>(GEN_GetValue(static_cast<Generic *>(value))), 77);
        releaseRef(value);

        // Without a virtual-id row nothing is set.
        AE_ResetSelectInstElem(own);
        InstElem *unknown = make(999, "unknown", shown);
        EXPECT_TRUE(AE_SelectInstElemByRef(own, unknown));
        EXPECT_EQ(own->selectByRefInstance, nullptr);
        EXPECT_EQ(select_name(own), "<none>");
        releaseRef(unknown);
        releaseRef(instance);
        AE_SetVirtual(shown, FALSE);
    }
}

TEST_F(SelectionStateTest, AVirtualIdSelectsByItsKeyInstanceAndName)
{
    ApplElem *father = element("Father");
    ApplElem *child = element("Child");
    ASSERT_TRUE(AE_AddReference(father, child));
    // The child's father is linked by hand. The count goes up before the pointer is stored,
    // because the child then holds a reference, and the flag marks the father as determined.
    AE_IncreaseRef(father);
    child->father = father;
    child->flags |= ivrel::kAeFatherKnown;
    InstElem *key = make(5, "key", father);
    ASSERT_TRUE(AE_AddInstElem(father, key, TRUE));
    // Marks the father's instances as already loaded, with the key added by hand above as one of
    // them.
    father->flags |= ivrel::kAeLoaded | ivrel::kAeAllLoaded;
    ASSERT_TRUE(AE_SetVirtual(child, TRUE));
    const T_LONGLONG virtualId = AE_GetVirtualIeId(child, make_id(5), "column");

    // The virtual id stands for key 5 and name "column". The call splits it into both parts of the
    // selection: the father's instance 5 as the reference, and a "Name" item with condition 13.
    ASSERT_TRUE(AE_SelectInstElemById(child, virtualId)) << last_report();
    EXPECT_EQ(child->selectByRefInstance, key);
    EXPECT_EQ(select_name(child), "Name");
    EXPECT_EQ(AE_GetSelectCondition(child), 13);

    // An id without row selects the id attribute.
    ASSERT_TRUE(AE_SelectInstElemById(child, make_id(4242)));
    EXPECT_EQ(select_name(child), "Id");
    EXPECT_EQ(AE_GetSelectCondition(child), 1);

    AE_SelectInstElemByRef(child, nullptr);
    AE_SetVirtual(child, FALSE);
    releaseRef(key);
}

TEST_F(SelectionStateTest, RelationNamesResolveToAReferenceAttribute)
{
    ApplElem *plant = element("Plant");
    // The two directions have different attribute and relation names, so the kept name tells which
    // side a given name was found on: "plant" is on Test, "tests" on Plant.
    refer(element_, "plant", "test_to_plant", plant);
    refer(plant, "tests", "plant_to_tests", element_);
    InstElem *owner = make(3, "owner", plant);

    struct Case {
        const char *given;
        const char *kept;  // nullptr: refused
    };
    const Case cases[] = {
        {"Plant", "plant"},           // the target's name: this element's reference to it
        {"Test", "tests"},            // this element's name: the target's reference to it
        {"plant", "plant"},           // an own attribute name
        {"test_to_plant", "plant"},   // an own relation name
        {"plant_to_tests", "tests"},  // the target's relation name
        {"pipes", nullptr},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(AE_SelectInstElemByRef(element_, nullptr));
        ERR_Reset();
        set_loaded();
        const ivbool selected = AE_SelectInstElemByRefWithRelName(element_, owner, c.given);
        // The bit is cleared even for the refused name, because the reference changes from none to
        // the owner before the name fails. A false result here does not mean that the selection is
        // as it was.
        EXPECT_FALSE(loaded()) << c.given;
        EXPECT_EQ(element_->selectByRefInstance, owner);
        if (c.kept) {
            EXPECT_TRUE(selected) << c.given << ": " << last_report();
            EXPECT_EQ(relation_name(element_), c.kept) << c.given;
        } else {
            EXPECT_FALSE(selected);
            EXPECT_EQ(ERR_GetLast(), AO_WRONG_ARGUMENTS);
            EXPECT_EQ(last_parameter(),
                      "AE_SelectInstElemByRefWithRelName, the relName pipes not found at the elememts Test or Plant");
            EXPECT_EQ(relation_name(element_), "<none>");
        }
    }

    // The same instance: the kept name changes nothing, NULL frees it, and
    // a plain select by reference frees it too.
    ASSERT_TRUE(AE_SelectInstElemByRefWithRelName(element_, owner, "Plant"));
    set_loaded();
    // The name is compared with the kept attribute name. "Plant" was resolved to "plant" above, so
    // "plant" now counts as no change.
    EXPECT_TRUE(AE_SelectInstElemByRefWithRelName(element_, owner, "plant"));
    EXPECT_TRUE(loaded());
    EXPECT_TRUE(AE_SelectInstElemByRefWithRelName(element_, owner, nullptr));
    EXPECT_FALSE(loaded());
    EXPECT_EQ(relation_name(element_), "<none>");
    ASSERT_TRUE(AE_SelectInstElemByRefWithRelName(element_, owner, "Plant"));
    set_loaded();
    // The instance is the same as before, but dropping the relation name widens the selection, so
    // unlike a plain repeated select this one clears the bit.
    EXPECT_TRUE(AE_SelectInstElemByRef(element_, owner));
    EXPECT_FALSE(loaded()) << "the relation no longer restricts the selection";
    EXPECT_EQ(relation_name(element_), "<none>");

    AE_SelectInstElemByRef(element_, nullptr);
    releaseRef(owner);
}

TEST_F(SelectionStateTest, TheWholeStateIsSavedAndRestored)
{
    ApplElem *plant = element("Plant");
    refer(element_, "plant", "test_to_plant", plant);
    InstElem *owner = make(3, "owner", plant);
    const int32_t ownerCount = references(owner);
    UserGroup *group = UG_Create(1);
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(AE_SelectInstElem(element_, "Value", 4, number(2)));
    ASSERT_TRUE(AE_SelectInstElemByRefWithRelName(element_, owner, "Plant"));
    ASSERT_TRUE(AE_SetUserGroupObject(element_, group));

    // The record covers the select item, the reference with its relation name and the user group.
    // It has to keep them alive by itself, since the element is cleared next.
    SavedSelect *saved = AE_SaveSelect(element_);
    ASSERT_NE(saved, nullptr);
    EXPECT_STREQ(saved->relationName, "plant");
    EXPECT_EQ(saved->reference, owner);

    // Cleared as the kernel's own lookups clear it.
    AE_ResetSelectInstElem(element_);
    AE_SelectInstElemByRef(element_, nullptr);
    AE_SetUserGroupObject(element_, nullptr);
    // With nothing selected there is no record, and null is also what AE_RestoreSelect takes to
    // clear. A save and restore around a lookup thus works for an unselected element too.
    EXPECT_EQ(AE_SaveSelect(element_), nullptr);

    // The restore takes the record over: the test does not free it, and the owner's count is back
    // at its start value in the end. The record must not be used after this call.
    ASSERT_TRUE(AE_RestoreSelect(element_, saved)) << last_report();
    EXPECT_EQ(select_name(element_), "Value");
    EXPECT_EQ(AE_GetSelectCondition(element_), 4);
    EXPECT_EQ(element_->selectByRefInstance, owner);
    EXPECT_EQ(relation_name(element_), "plant");
    EXPECT_TRUE(COL_ObjectIn(owner->references, element_));
    UserGroup *restored = AE_GetUserGroupObject(element_);
    EXPECT_EQ(restored, group);
    releaseRef(restored);

    // NULL clears the item and the reference; the user group stays.
    EXPECT_TRUE(AE_RestoreSelect(element_, nullptr));
    EXPECT_EQ(select_name(element_), "<none>");
    EXPECT_EQ(element_->selectByRefInstance, nullptr);
    // The restore from null left the group in place, so it is taken off by hand before the test
    // gives back its own reference.
    AE_SetUserGroupObject(element_, nullptr);
    EXPECT_EQ(references(owner), ownerCount);
    releaseRef(group);
    releaseRef(owner);
}

TEST_F(SelectionStateTest, GenericDispatchersFollowTheKind)
{
    ApplAttr *attribute = AE_GetApplAttrByPos(element_, 0);
    InstElem *instance = make(1, "one");
    InstAttr *instAttr = IE_GetInstAttrByPos(instance, 0);
    SubMat *submatrix = SM_Create(1, 0, "sm");
    Collection *collection = COL_Create("things");
    Variable *variable = VAR_Create("var");
    ApplRef *reference = AR_Create("rel", "Test");

    struct Case {
        void *object;
        const char *name;  // the object's name; nullptr: a kind without name comparison
        bool selectable;   // a kind with a selected mark (each is selected when made)
    };
    const Case cases[] = {
        {attribute, "Id", true},  {element_, "Test", true},  {reference, "rel", true},  {collection, "things", false},
        {variable, "var", false}, {instAttr, nullptr, true}, {instance, nullptr, true}, {submatrix, nullptr, true},
    };
    for (const Case &c : cases) {
        const std::string kind = getObjTypeName(c.object);
        const std::string wrong = std::to_string(getObjType(c.object));
        ERR_Reset();
        if (c.name) {
            EXPECT_EQ(ObjectCompareName(c.object, c.name, 0), 0) << kind;
            EXPECT_NE(ObjectCompareName(c.object, "other", 0), 0) << kind;
        } else {
            // The -1 comes with a report, so a caller who needs to tell "another name" from "no
            // name comparison for this kind" has to look at the error.
            EXPECT_EQ(ObjectCompareName(c.object, "x", 0), -1) << kind;
            EXPECT_EQ(ERR_GetLast(), AO_WRONG_OBJECT) << kind;
            EXPECT_EQ(last_parameter(), "Expected: ANY, input: " + wrong);
        }
        // Both dispatchers report the same code for a wrong kind. Without the reset, a report left
        // by the first could pass for one of the second.
        ERR_Reset();
        if (c.selectable) {
            EXPECT_TRUE(ObjectIsSelected(c.object)) << kind << ": " << last_report();
        } else {
            EXPECT_FALSE(ObjectIsSelected(c.object)) << kind;
            EXPECT_EQ(ERR_GetLast(), AO_WRONG_OBJECT) << kind;
            EXPECT_EQ(last_parameter(), "expected: ANY, input: " + wrong);
        }
    }
    ERR_Reset();
    // For a null object the result is 0, the same as for equal names. Just the error code tells
    // the two apart.
    EXPECT_EQ(ObjectCompareName(nullptr, "x", 0), 0);
    EXPECT_EQ(ERR_GetLast(), AO_NO_OBJECT);
    EXPECT_FALSE(ObjectIsSelected(nullptr));
    EXPECT_EQ(last_parameter(), "Any object");

    releaseRef(reference);
    releaseRef(variable);
    releaseRef(collection);
    releaseRef(submatrix);
    // The instance attribute was fetched with a reference of its own, which goes back before the
    // instance it belongs to.
    releaseRef(instAttr);
    releaseRef(instance);
    releaseRef(attribute);
}

}  // namespace

}  // namespace selection_state_test
