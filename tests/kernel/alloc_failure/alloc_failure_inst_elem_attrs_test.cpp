// Running out of memory while the attributes of an instance are put in and
// looked up (by name, application attribute, reference and position), its
// father and rights are found, and values convert between the units of an
// environment: each call either does its work or reports, and everything a
// step got is given back (the sanitizer build's leak check sees no leak).
#include "allocation_walk.h"

#include "model/application/appl_elem.h"
#include "instances/inst_attr.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_env_units.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_linking.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_keycode.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection_state.h"
#include "ivrel_user_group.h"
#include "support/test_support.h"
#include "support/unit_model.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace alloc_failure_inst_elem_attrs_test {

namespace {

using namespace ivtest::alloc_walk;

// An element "Test" (Id, Name, Value) whose instances refer to one of the
// element "Parent" as their father.
class InstAttrsAllocationFailure : public ivtest::KernelTest {
protected:
    // Builds the model the tests share: "Test" gets a fourth attribute, "parent", whose reference
    // leads to "Parent", and one parent with id 40 goes into the pool of its element. An instance
    // of "Test" thus names its father by holding 40 at position 3.
    void SetUp() override
    {
        KernelTest::SetUp();
        parents_ = element("Parent");
        // The pool filled below is the only source of parents in these tests; the flags mark it as
        // completely loaded.
        parents_->flags |= ivrel::kAeLoaded | ivrel::kAeAllLoaded;
        element_ = element("Test");
        ApplAttr *toParent = attribute(element_, "parent", nullptr, DT_LONGLONG);
        reference_ = AR_Create("parent_rel", "Parent");
        AR_SetTargetApplElem(reference_, parents_);
        AR_SetRelationship(reference_, 0);
        AA_SetReference(toParent, reference_);
        parent_ = instance(parents_, 40);
        AE_AddInstElem(parents_, parent_, TRUE);
    }
    // Gives references back in the reverse order of making. The parent instance and the reference
    // go before the elements they belong to, and in made_ each element was entered before its base
    // attributes, so those go first.
    void TearDown() override
    {
        releaseRef(parent_);
        releaseRef(reference_);
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            releaseRef(*it);
    }

    // Makes an element whose attributes are at positions 0 to 2 in this fixed order, which the
    // calls by position rely on; later attribute() calls append from position 3. The reference
    // stays in made_ for TearDown, so callers only borrow the pointer.
    ApplElem *element(const char *name)
    {
        ApplElem *e = AE_Create(name, nullptr);
        made_.push_back(e);
        attribute(e, "Id", "id", DT_LONGLONG);
        attribute(e, "Name", "name", DT_STRING);
        attribute(e, "Value", nullptr, DT_DOUBLE);
        return e;
    }
    // Returns a borrowed pointer: the local reference is released once the element has taken the
    // attribute, so the result is good only while the element keeps it. A null baseName, as for
    // "Value", gives an attribute without a base attribute.
    ApplAttr *attribute(ApplElem *e, const char *name, const char *baseName, DataType type)
    {
        BaseAttr *base = baseName ? BA_Create(baseName) : nullptr;
        if (base)
            made_.push_back(base);
        ApplAttr *a = AA_Create(name, base);
        AA_SetDataType(a, type);
        AE_AddAttribute(e, a, TRUE);
        releaseRef(a);
        return a;
    }
    // Makes one instance attribute for each application attribute in the element's order, so a
    // position in the element is also the position in the instance. The instance is not pooled and
    // the caller releases it. Nothing here checks for a failed allocation, so the tests call it
    // outside with_failure_at.
    InstElem *instance(ApplElem *e, int64_t id)
    {
        InstElem *made = IE_Create(e);
        for (int32_t i = 0; i < AE_GetApplAttrCount(e); ++i) {
            ApplAttr *a = AE_GetApplAttrByPos(e, i);
            InstAttr *attribute = IA_Create(nullptr, a);
            releaseRef(a);
            IE_AddAttribute(made, attribute, TRUE);
            releaseRef(attribute);
        }
        set(made, 0, &id);
        IE_SetName(made, "an instance");
        return made;
    }
    // The pointer must lead to a value of the attribute's own type: an int64_t for the id at 0 and
    // the parent at 3. The lookup hands out a reference, which is given back at once.
    static void set(InstElem *instance, int32_t position, const void *value)
    {
        InstAttr *attribute = IE_GetInstAttrByPos(instance, position);
        IA_SetValue(attribute, value);
        releaseRef(attribute);
    }

    ApplElem *parents_ = nullptr;
    ApplElem *element_ = nullptr;
    ApplRef *reference_ = nullptr;
    InstElem *parent_ = nullptr;
    std::vector<void *> made_;
};

// Each round takes a fresh instance and hands the same n to each call under test. A result that
// came back is released; where one is missing although the attribute exists, an error must have
// been left.
TEST_F(InstAttrsAllocationFailure, InsertAndLookups)
{
    walk([&](int64_t n) {
        InstElem *a = instance(element_, 5);
        ApplAttr *valueAttr = AE_GetApplAttrByName(element_, "Value", 0);
        InstAttr *fresh = IA_Create(nullptr, valueAttr);
        InstAttr *extra = IA_Create("extra", nullptr);
        // An ASSERT in the lambda returns from this round's lambda only, and skips the releases at
        // its end.
        ASSERT_NE(fresh, nullptr);
        ASSERT_NE(extra, nullptr);

        // The instance already has an attribute for "Value", so fresh takes its place instead of
        // adding to the count. The one called "extra" has no application attribute and is added as
        // a new one.
        if (!with_failure_at(n, [&] { return IE_InsertAttribute(a, fresh, TRUE); })) {
            SCOPED_TRACE("IE_InsertAttribute, a replacement");
            expect_reported();
        }
        if (!with_failure_at(n, [&] { return IE_InsertAttribute(a, extra, TRUE); })) {
            SCOPED_TRACE("IE_InsertAttribute, an instance attribute");
            expect_reported();
        }
        // The attribute is called "Value": the spelling differs in case only, and the last
        // argument is 1 here, while the exact spellings are passed with 0.
        InstAttr *found = with_failure_at(n, [&] { return IE_GetInstAttrByName(a, "value", 1); });
        if (found)
            releaseRef(found);
        else
            expect_reported();
        // No attribute has this name, so null and an error are due in each round, whether or not
        // an allocation fails on the way.
        EXPECT_EQ(with_failure_at(n, [&] { return IE_GetInstAttrByName(a, "missing", 0); }), nullptr);
        EXPECT_TRUE(ERR_isOccured());
        found = with_failure_at(n, [&] { return IE_GetInstAttrByApplAttr(a, valueAttr); });
        if (found)
            releaseRef(found);
        else
            expect_reported();
        // Nothing in the model answers to 13, so this lookup too has to end with null and an error
        // for each n.
        found = with_failure_at(n, [&] { return IE_GetAttrByRefToElemByBeId(a, 13); });
        EXPECT_EQ(found, nullptr);
        EXPECT_TRUE(ERR_isOccured());
        // Has to succeed for each n: reading a value by position must not depend on getting
        // memory.
        EXPECT_NE(with_failure_at(n, [&] { return IE_GetAttrValueByPos(a, 0); }), nullptr);
        ApplAttr *byName = with_failure_at(n, [&] { return IE_GetApplAttrByName(a, "Name", 0); });
        if (byName)
            releaseRef(byName);
        else
            expect_reported();
        found = with_failure_at(n, [&] { return IE_GetAttrByBaseAttrName(a, "NAME", 1); });
        if (found)
            releaseRef(found);
        else
            expect_reported();
        // The text is only borrowed: it is compared and not released, unlike the attributes found
        // above.
        const auto *name =
            static_cast<const char *>(with_failure_at(n, [&] { return IE_GetAttrValueByBaseAttrName(a, "name", 1); }));
        if (name)
            EXPECT_STREQ(name, "an instance");
        else
            expect_reported();
        ObjectList *all = with_failure_at(n, [&] { return IE_ListAttributes(a); });
        if (all) {
            // Four attributes come from the element (Id, Name, Value, parent) and "extra" is the
            // fifth; the replacement of "Value" leaves the count as it was.
            EXPECT_EQ(all->count, 5);
            ObjectListDelete(all);
        } else {
            expect_reported();
        }
        // The card is set without a forced failure, so that only the lookup is hit. IE_GetCard
        // returns the stored word itself, and a failed lookup shows as a value other than 7.
        if (IE_SetCard(a, "driver", 7, FALSE)) {
            const intptr_t word = with_failure_at(n, [&] { return IE_GetCard(a, "driver"); });
            if (word != 7)
                expect_reported();
        }
        // A card could hold 0 as its word, so it is the error that tells an unknown card from a
        // stored zero.
        EXPECT_EQ(with_failure_at(n, [&] { return IE_GetCard(a, "other"); }), 0);
        EXPECT_TRUE(ERR_isOccured());

        // These are the test's own references, due back whether or not the inserts worked.
        releaseRef(extra);
        releaseRef(fresh);
        releaseRef(valueAttr);
        releaseRef(a);
    });
}

// The instance holds 40, the id of the pooled parent_, and no target is set beforehand: the
// position, attribute, target and father lookups each have to get from the id to the parent or
// from the parent to the id.
TEST_F(InstAttrsAllocationFailure, TargetsFatherAndRights)
{
    ASSERT_TRUE(KeycodeBegin());
    // The group is given this key, so the key is set up before the group and the keycodes are
    // deleted only after it.
    KeycodeGet(9301, 0, 1);
    UserGroup *group = UG_Create(0);
    UG_Add(group, 9301, 0);
    walk([&](int64_t n) {
        InstElem *a = instance(element_, 5);
        const int64_t parentId = 40;
        set(a, 3, &parentId);
        InstAttr *toParent = IE_GetInstAttrByPos(a, 3);

        // The answer is a plain number with nothing to release; anything but 3, the position of
        // "parent", counts as a failure.
        const int32_t position = with_failure_at(n, [&] { return IE_GetInstAttrPosByRef(a, parent_); });
        if (position != 3)
            expect_reported();
        InstAttr *found = with_failure_at(n, [&] { return IE_GetInstAttrByRef(a, parent_); });
        if (found)
            releaseRef(found);
        else
            expect_reported();
        InstElem *target = with_failure_at(n, [&] { return IA_GetTargetInstElem(toParent); });
        if (target)
            releaseRef(target);
        else
            expect_reported();
        InstElem *father = with_failure_at(n, [&] { return IE_GetFather(a); });
        if (father)
            releaseRef(father);
        else
            expect_reported();
        // With level 2 the group has to be refused in each round, so a failed allocation must not
        // turn into a granted right. With level 0 the answer is left open, and the call runs only
        // for what it might leave behind.
        AE_SetSecurityLevel(element_, 2);
        EXPECT_FALSE(with_failure_at(n, [&] { return IE_CheckAccessRight(a, group, 1); }));
        AE_SetSecurityLevel(element_, 0);
        with_failure_at(n, [&] { return IE_CheckAccessRight(a, group, 1); });
        // The instance already has its attributes, and the call has to answer TRUE for each n.
        EXPECT_TRUE(with_failure_at(n, [&] { return IE_LoadInstAttr(a); }));

        releaseRef(toParent);
        releaseRef(a);
    });
    UG_Delete(group);
    KeycodeDelete();
}

// The units mm and m share dimension 100 while K has 200, so the first pair converts and the
// second cannot. The model lives through the whole walk, which means a round has to take out again
// whatever it adds.
TEST_F(InstAttrsAllocationFailure, UnitsOfAnEnvironment)
{
    ivtest::UnitModel model;
    const T_LONGLONG mm = model.add(1, "mm", 0.001, 0.0, 100);
    const T_LONGLONG m = model.add(2, "m", 1.0, 0.0, 100);
    const T_LONGLONG kelvin = model.add(3, "K", 1.0, 0.0, 200);
    walk([&](int64_t n) {
        double factor = 0.0, offset = 0.0;
        if (!with_failure_at(n, [&] { return ENV_GetUnitConvert(model.environment, mm, m, &factor, &offset); })) {
            SCOPED_TRACE("ENV_GetUnitConvert");
            expect_reported();
        } else {
            // One mm is 0.001 and one m is 1.0 in the model, so the factor from mm to m is 0.001 /
            // 1.0 = 0.001.
            EXPECT_DOUBLE_EQ(factor, 0.001);
        }
        // Units of different dimensions have no conversion, so FALSE and an error are due for each
        // n.
        EXPECT_FALSE(
            with_failure_at(n, [&] { return ENV_GetUnitConvert(model.environment, mm, kelvin, &factor, &offset); }));
        EXPECT_TRUE(ERR_isOccured());
        // The model gave "m" the id 2; any other low half means that the lookup failed and has to
        // have said so.
        const T_LONGLONG id = with_failure_at(n, [&] { return ENV_GetUnitId(model.environment, "m"); });
        if (id.low != 2)
            expect_reported();
        // The model has no such unit. The returned id is not looked at; the error alone has to
        // show it.
        with_failure_at(n, [&] { return ENV_GetUnitId(model.environment, "furlong"); });
        EXPECT_TRUE(ERR_isOccured());

        // An application attribute that names its unit finds the unit's
        // id, and one that has the id finds the name, among the units.
        ApplAttr *named = AA_Create("Length", nullptr);
        ApplAttr *numbered = AA_Create("Width", nullptr);
        ASSERT_NE(named, nullptr);
        ASSERT_NE(numbered, nullptr);
        const bool added =
            AE_AddAttribute(model.dimensions, named, TRUE) && AE_AddAttribute(model.dimensions, numbered, TRUE);
        if (added && AA_SetUnit(named, "mm") && AA_SetUnitId(numbered, kelvin.low, kelvin.high)) {
            const T_LONGLONG unit = with_failure_at(n, [&] { return AA_GetUnitId(named); });
            if (unit.low != mm.low)
                expect_reported();
            const char *unitName = with_failure_at(n, [&] { return AA_GetUnit(numbered); });
            if (!unitName)
                expect_reported();
            else
                EXPECT_STREQ(unitName, "K");
        }
        // The dimension element outlives the round, so both attributes are taken out of it.
        // Otherwise each round would leave another "Length" and "Width" behind.
        AE_RemoveAttribute(model.dimensions, named);
        AE_RemoveAttribute(model.dimensions, numbered);
        releaseRef(numbered);
        releaseRef(named);

        const double value = 1500.0;
        Generic *generic = GEN_Create(DT_DOUBLE, &value, nullptr);
        ASSERT_NE(generic, nullptr);
        GEN_SetUnitId(generic, mm.low, mm.high);
        // A conversion that fails does not give null: the value comes back as it was, still under
        // its old unit. The unit id therefore decides which number to expect, 1500 mm * 0.001 =
        // 1.5 once it is m, or the untouched 1500.0.
        const auto *converted = static_cast<const double *>(
            with_failure_at(n, [&] { return GEN_GetValueInUnit(generic, m.low, m.high, model.environment); }));
        ASSERT_NE(converted, nullptr);
        if (GEN_GetUnitId(generic).low == m.low)
            EXPECT_DOUBLE_EQ(*converted, 1.5);
        else
            EXPECT_EQ(*converted, 1500.0);
        releaseRef(generic);
    });
}

}  // namespace

// Linking: a pool linked in both directions, one attribute linked against
// candidates, targets set and checked.
TEST_F(InstAttrsAllocationFailure, Linking)
{
    // Here a is pooled and linked by the call for the whole element, while b stays outside the
    // pool and is linked against a list made by hand. Both hold 40 at position 3. As parent_ lives
    // on into the next round, the round has to undo its links itself.
    walk([&](int64_t n) {
        const int64_t parentId = 40;
        InstElem *a = instance(element_, 5);
        set(a, 3, &parentId);
        InstElem *b = instance(element_, 6);
        set(b, 3, &parentId);
        ASSERT_TRUE(AE_AddInstElem(element_, a, TRUE));

        if (!with_failure_at(n, [&] { return AE_LinkInstElems(element_); }))
            expect_reported();
        ObjectList *candidates = ObjectListCreate(1);
        ObjectListSet(candidates, parent_, 0);
        if (!with_failure_at(n, [&] { return IE_LinkInstance(b, 3, 0, candidates); }))
            expect_reported();
        ObjectListDelete(candidates);
        InstAttr *toParent = IE_GetInstAttrByPos(b, 3);
        // After a successful link b may have this very target already; setting it once more has to
        // work or report as well.
        if (!with_failure_at(n, [&] { return IA_SetTarget(toParent, parent_); }))
            expect_reported();
        // Null is a proper answer while the attribute has no target, so an error is asked for only
        // if one is set.
        InstElem *available = with_failure_at(n, [&] { return IA_GetAvailableTargetInstElem(toParent); });
        if (available)
            releaseRef(available);
        else if (toParent->target)
            expect_reported();
        IA_SetTarget(toParent, nullptr);
        releaseRef(toParent);

        // A link shows in three places: the target of the attribute, the predecessors of the
        // instance and the successors of parent_. All three are cut for both instances, even where
        // a failed call never made the link, so the results are not checked.
        for (InstElem *i : {a, b}) {
            InstAttr *attribute = IE_GetInstAttrByPos(i, 3);
            IA_SetTarget(attribute, nullptr);
            releaseRef(attribute);
            IE_RemovePredecessor(i, parent_);
            IE_RemoveSuccessor(parent_, i);
        }
        AE_RemoveInstElem(element_, a);
        // Takes back the linked mark, so that AE_LinkInstElems has the work to do again in the
        // next round instead of finding it done.
        AE_SetLinked(element_, FALSE);
        releaseRef(b);
        releaseRef(a);
    });
}

// Linking a target element lists the instances that refer to it under a
// selection of its own: the referring element's selection state comes
// through, whatever allocation fails.
TEST_F(InstAttrsAllocationFailure, LinkingKeepsTheStateOfTheElementsItLists)
{
    // The selection is made once, before the walk, and has to outlast it: the rounds compare the
    // stored item with this very object, not with an equal one.
    Generic *pattern = GEN_Create(DT_STRING, "*", nullptr);
    ASSERT_TRUE(AE_SelectInstElem(element_, "Name", 13, pattern));
    walk([&](int64_t n) {
        const int64_t parentId = 40;
        InstElem *a = instance(element_, 5);
        set(a, 3, &parentId);
        ASSERT_TRUE(AE_AddInstElem(element_, a, TRUE));
        // parent_ stays from round to round; without clearing its mark, later rounds could find it
        // linked and never list its referrers.
        IE_SetLinked(parent_, FALSE);

        if (!with_failure_at(n, [&] { return AE_LinkInstElems(parents_); }))
            expect_reported();
        const ElemSelectItem *item = AE_GetSelectItem(element_, TRUE);
        ASSERT_TRUE(item && item->attrName);
        EXPECT_STREQ(item->attrName, "Name");
        EXPECT_EQ(item->value, pattern);

        InstAttr *toParent = IE_GetInstAttrByPos(a, 3);
        IA_SetTarget(toParent, nullptr);
        releaseRef(toParent);
        IE_RemovePredecessor(a, parent_);
        IE_RemoveSuccessor(parent_, a);
        AE_RemoveInstElem(element_, a);
        releaseRef(a);
    });
    // The selection still names pattern, so it is reset before the test gives up its reference.
    AE_ResetSelectInstElem(element_);
    releaseRef(pattern);
}

// Targets resolved as a list, the target object and the removal of a
// target, on a sequence that names one parent twice and one id without
// instance; an instance that dies leaves the attribute.
TEST_F(InstAttrsAllocationFailure, TargetListsAndRemovals)
{
    // Instances get their attributes from the element when they are made, so the sequence
    // attribute has to be there before the walk makes the first one.
    ApplAttr *toParents = attribute(element_, "parents", nullptr, DS_LONGLONG);
    ApplRef *reference = AR_Create("parents_rel", "Parent");
    AR_SetTargetApplElem(reference, parents_);
    AR_SetRelationship(reference, 2);
    AA_SetReference(toParents, reference);
    // With Id, Name, Value, parent and parents the count is 5, which makes the position 4.
    const int32_t position = AE_GetApplAttrCount(element_) - 1;
    // The parents' own selection state comes through every listing made for
    // the attribute, whatever allocation fails.
    Generic *pattern = GEN_Create(DT_STRING, "*", nullptr);
    ASSERT_TRUE(AE_SelectInstElem(parents_, "Name", 13, pattern));
    // The ASSERT inside returns from this small lambda only, so the round carries on to its
    // releases after a failed check.
    auto expect_state_kept = [&] {
        const ElemSelectItem *item = AE_GetSelectItem(parents_, TRUE);
        ASSERT_TRUE(item && item->attrName);
        EXPECT_STREQ(item->attrName, "Name");
        EXPECT_EQ(item->value, pattern);
    };
    walk([&](int64_t n) {
        InstElem *a = instance(element_, 5);
        InstAttr *sequence = IE_GetInstAttrByPos(a, position);
        ASSERT_NE(sequence, nullptr);
        // Only 40 is pooled: 41 has no instance and the second 40 repeats the first, so three ids
        // come down to one target in the list below.
        const int64_t ids[] = {40, 41, 40};
        // The length goes first because IA_SetValue gets a bare pointer and no count.
        IA_SetLength(sequence, 3);
        IA_SetValue(sequence, ids);

        T_LONGLONG *idValues = with_failure_at(n, [&] { return IA_GetIdValue(sequence); });
        if (idValues) {
            EXPECT_EQ(idValues[1].low, 41u);
            // The ids come as a plain block that the caller owns, hence free and not releaseRef.
            std::free(idValues);
        } else {
            expect_reported();
        }
        ObjectList *list = with_failure_at(n, [&] { return IA_GetTargetInstElemList(sequence); });
        if (list) {
            ASSERT_EQ(list->count, 1);
            EXPECT_EQ(list->objects[0], parent_);
            ObjectListDelete(list);
        } else {
            expect_reported();
        }
        expect_state_kept();
        // Drops any target the listing may have left on the attribute, so that the next call has
        // to resolve the ids itself.
        IA_SetTarget(sequence, nullptr);
        void *object = with_failure_at(n, [&] { return IA_GetTargetObject(sequence); });
        if (object)
            releaseRef(object);
        else
            expect_reported();
        expect_state_kept();
        // A collection whose member could not be appended stays empty.
        const bool held = sequence->target && COL_GetCount(static_cast<Collection *>(sequence->target)) > 0;
        // The removal has to answer TRUE exactly when the collection held something, for each n;
        // an allocation that fails is no excuse here.
        EXPECT_EQ(with_failure_at(n, [&] { return IA_RemoveTarget(sequence, parent_); }) != FALSE, held);
        IA_SetTarget(sequence, nullptr);

        // A parent of the attribute's own that dies takes itself out.
        InstElem *mortal = instance(parents_, 41);
        // This collection is built by hand, outside the forced failures, from an unpooled parent
        // and the pooled one. The test releases its own reference to it whether or not the
        // attribute took it.
        Collection *targets = COL_Create("targets");
        ASSERT_NE(targets, nullptr);
        COL_AppendObject(targets, mortal, TRUE);
        COL_AppendObject(targets, parent_, TRUE);
        if (!with_failure_at(n, [&] { return IA_SetTarget(sequence, targets); }))
            expect_reported();
        releaseRef(targets);
        // Here the release itself runs with a failing allocation. Its outcome is not checked; the
        // step is there to show that an instance can go while the attribute still lists it.
        with_failure_at(n, [&] { releaseRef(mortal); });
        IA_SetTarget(sequence, nullptr);
        releaseRef(sequence);
        releaseRef(a);
    });
    AE_ResetSelectInstElem(parents_);
    releaseRef(pattern);
    releaseRef(reference);
}

}  // namespace alloc_failure_inst_elem_attrs_test
