// Running out of memory while the relations of single instances are listed,
// made and linked, their views kept, and their contents loaded: each call
// either does its work or fails with a report, and everything a step got is
// given back (the sanitizer build's leak check sees no leak).
#include "allocation_walk.h"

#include "model/application/appl_elem.h"
#include "instances/inst_attr.h"
#include "instances/inst_elem.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection_state.h"
#include "ivrel_view.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace alloc_failure_relations_test {

namespace {

using namespace ivtest::alloc_walk;

// Parents (Id, Name, Value) above the element "Test" (Id, Name, Value,
// parent), both wholly loaded, so that no load asks a driver.
class RelationsAllocationFailure : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        parents_ = element("Parent");
        element_ = element("Test");
        for (ApplElem *e : {parents_, element_})
            e->flags |= ivrel::kAeLoaded | ivrel::kAeAllLoaded;
        ApplAttr *toParent = attribute(element_, "parent", nullptr, DT_LONGLONG);
        reference_ = AR_Create("parent_rel", "Parent");
        AR_SetTargetApplElem(reference_, parents_);
        AR_SetRelationship(reference_, 0);
        AA_SetReference(toParent, reference_);
        AE_AddSuccessor(parents_, element_);
        AE_AddPredecessor(element_, parents_);
        parent_ = instance(parents_, 40);
        AE_AddInstElem(parents_, parent_, TRUE);
    }
    void TearDown() override
    {
        AE_RemoveInstElem(parents_, parent_);
        releaseRef(parent_);
        releaseRef(reference_);
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            releaseRef(*it);
    }

    ApplElem *element(const char *name)
    {
        ApplElem *e = AE_Create(name, nullptr);
        made_.push_back(e);
        attribute(e, "Id", "id", DT_LONGLONG);
        attribute(e, "Name", "name", DT_STRING);
        attribute(e, "Value", nullptr, DT_DOUBLE);
        return e;
    }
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
        InstAttr *idValue = IE_GetInstAttrByPos(made, 0);
        IA_SetValue(idValue, &id);
        releaseRef(idValue);
        IE_SetName(made, "an instance");
        IE_SetStored(made, TRUE);
        return made;
    }

    // Takes out every relation and target between the instance and the
    // parent, and the instance from its pool.
    void let_go(InstElem *instance)
    {
        InstAttr *toParent = IE_GetInstAttrByPos(instance, 3);
        IA_SetTarget(toParent, nullptr);
        releaseRef(toParent);
        increaseRef(instance);
        for (int k = 0; k < 4; ++k) {
            IE_RemovePredecessor(instance, parent_);
            IE_RemoveSuccessor(parent_, instance);
            IE_RemoveSuccessor(instance, parent_);
            IE_RemovePredecessor(parent_, instance);
        }
        AE_RemoveInstElem(element_, instance);
        releaseRef(instance);
        parent_->flags &= ~(ivrel::kIeSuccessorsLoaded | ivrel::kIePredecessorsLoaded | ivrel::kIeLinked);
        AE_SetLinked(element_, FALSE);
        AE_SetLinked(parents_, FALSE);
        // A selection by reference clears the loaded marks: no driver is
        // to be asked in the next step either.
        for (ApplElem *e : {parents_, element_})
            e->flags |= ivrel::kAeLoaded | ivrel::kAeAllLoaded;
    }

    ApplElem *parents_ = nullptr;
    ApplElem *element_ = nullptr;
    ApplRef *reference_ = nullptr;
    InstElem *parent_ = nullptr;
    std::vector<void *> made_;
};

TEST_F(RelationsAllocationFailure, ListingsAndLinking)
{
    walk([&](int64_t n) {
        const int64_t parentId = 40;
        InstElem *a = instance(element_, 5);
        InstAttr *toParent = IE_GetInstAttrByPos(a, 3);
        IA_SetValue(toParent, &parentId);
        releaseRef(toParent);
        ASSERT_TRUE(AE_AddInstElem(element_, a, TRUE));

        // A call that finds nothing because an earlier one failed is no
        // failure of its own: each is checked only after a success before.
        // The caller's selection state of the children's element comes
        // back whatever fails, also when it cannot be saved.
        Generic *name = GEN_Create(DT_STRING, "an instance", nullptr);
        ASSERT_TRUE(AE_SelectInstElem(element_, "Name", 1, name));
        releaseRef(name);
        ObjectList *listed = with_failure_at(n, [&] { return IE_ListSuccessors(parent_); });
        const bool successors = listed != nullptr;
        if (!listed)
            expect_reported();
        ObjectListDelete(listed);
        EXPECT_STREQ(AE_GetSelectAttrName(element_, TRUE), "Name");
        AE_ResetSelectInstElem(element_);
        InstElem *child = with_failure_at(n, [&] { return IE_GetChild(parent_, 0); });
        if (child)
            releaseRef(child);
        else if (successors)
            expect_reported();
        child = with_failure_at(n, [&] { return IE_GetSuccessor(parent_, 0); });
        if (child)
            releaseRef(child);
        else if (successors)
            expect_reported();
        listed = with_failure_at(n, [&] { return IE_ListChildren(parent_); });
        if (!listed && successors)
            expect_reported();
        ObjectListDelete(listed);
        let_go(a);
        listed = with_failure_at(n, [&] { return IE_ListPredecessors(a); });
        const bool predecessors = listed != nullptr;
        if (!listed)
            expect_reported();
        ObjectListDelete(listed);
        InstElem *father = with_failure_at(n, [&] { return IE_GetPredecessor(a, 0); });
        if (father)
            releaseRef(father);
        else if (predecessors)
            expect_reported();
        let_go(a);
        a->flags &= ~(ivrel::kIeSuccessorsLoaded | ivrel::kIePredecessorsLoaded | ivrel::kIeLinked);

        if (!with_failure_at(n, [&] { return IE_LinkInstElem(a); }))
            expect_reported();
        EXPECT_TRUE(IE_IsLinked(a));
        let_go(a);
        InstElem *b = instance(element_, 6);
        InstAttr *bToParent = IE_GetInstAttrByPos(b, 3);
        IA_SetValue(bToParent, &parentId);
        releaseRef(bToParent);
        ASSERT_TRUE(AE_AddInstElem(element_, b, TRUE));
        if (!with_failure_at(n, [&] { return IE_LinkInstElem(parent_); }))
            expect_reported();
        parent_->flags &= ~ivrel::kIeLinked;
        listed = with_failure_at(n, [&] { return IE_ListReferences(parent_); });
        // None without a report: the parent has no back-references.
        if (!listed && ERR_isOccured())
            expect_reported();
        ObjectListDelete(listed);
        let_go(b);
        releaseRef(b);

        InstElem *made = with_failure_at(n, [&] { return IE_CreateSuccessor(parent_, element_); });
        if (made) {
            IE_RemoveSuccessor(parent_, made);
            releaseRef(made);
        } else {
            expect_reported();
        }
        if (with_failure_at(n, [&] { return IE_AddChild(parent_, a); }))
            IE_RemoveSuccessor(parent_, a);
        else
            expect_reported();
        if (with_failure_at(n, [&] { return IE_AddSuccessor(parent_, a); }))
            IE_RemoveSuccessor(parent_, a);
        else
            expect_reported();
        if (with_failure_at(n, [&] { return IE_AddPredecessor(a, parent_); }))
            IE_RemovePredecessor(a, parent_);
        else
            expect_reported();
        releaseRef(a);
    });
}

// The father looked for among the nodes whose attribute carrying a CHILD
// reference of the element holds the instance's id (without a driver the
// selected nodes are not loaded, so none is found): the nodes' selection
// state comes back whatever fails, also when it cannot be saved.
TEST_F(RelationsAllocationFailure, FatherThroughAChildReference)
{
    ApplElem *nodes = element("Node");
    nodes->flags |= ivrel::kAeLoaded | ivrel::kAeAllLoaded;
    ApplAttr *owned = attribute(nodes, "Owned", nullptr, DT_LONGLONG);
    ApplAttr *owner = attribute(element_, "Owner", nullptr, DT_LONGLONG);
    ApplRef *childReference = AR_Create("Owner", "Node");
    made_.push_back(childReference);
    AR_SetTargetApplElem(childReference, nodes);
    AR_SetRelationship(childReference, 1);
    AA_SetReference(owner, childReference);
    AR_SetApplAttr(childReference, owned);
    InstElem *node = instance(nodes, 30);
    const int64_t ownedId = 5;
    InstAttr *ownedValue = IE_GetInstAttrByPos(node, 3);
    IA_SetValue(ownedValue, &ownedId);
    releaseRef(ownedValue);
    ASSERT_TRUE(AE_AddInstElem(nodes, node, TRUE));
    InstElem *a = instance(element_, 5);

    walk([&](int64_t n) {
        Generic *name = GEN_Create(DT_STRING, "an instance", nullptr);
        ASSERT_TRUE(AE_SelectInstElem(nodes, "Name", 1, name));
        releaseRef(name);
        InstElem *father = with_failure_at(n, [&] { return IE_GetFather(a); });
        if (father) {
            EXPECT_EQ(father, node);
        }
        releaseRef(father);
        EXPECT_STREQ(AE_GetSelectAttrName(nodes, TRUE), "Name");
        AE_ResetSelectInstElem(nodes);
    });
    releaseRef(a);
    AE_RemoveInstElem(nodes, node);
    releaseRef(node);
}

TEST_F(RelationsAllocationFailure, ViewsAndContents)
{
    walk([&](int64_t n) {
        InstElem *a = instance(element_, 5);
        View *view = VI_Create("window");
        ASSERT_NE(view, nullptr);
        if (with_failure_at(n, [&] { return IE_AddView(a, view); })) {
            ObjectList *views = with_failure_at(n, [&] { return IE_ListViews(a); });
            if (!views)
                expect_reported();
            ObjectListDelete(views);
            IE_SetIsView(a, TRUE);
            EXPECT_EQ(with_failure_at(n, [&] { return IE_GetViewReference(a); }), nullptr);
            EXPECT_TRUE(IE_RemoveView(a, view));
        } else {
            expect_reported();
        }
        VI_Delete(view);
        if (!with_failure_at(n, [&] { return IE_LoadAllAttrs(a); }))
            expect_reported();
        IE_SetNew(a, TRUE);  // nothing to ask a driver for
        EXPECT_TRUE(with_failure_at(n, [&] { return IE_LoadObject(a); }));
        releaseRef(a);
    });
}

}  // namespace

}  // namespace alloc_failure_relations_test
