// A local column related to an external component gets the value flags of
// its values and flags attributes set, and only when the relation was made:
// a refused relation leaves the column as it was.  The two elements are
// made in memory; no driver is asked.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "model/application/appl_elem.h"
#include "internal/application_element.h"
#include "internal/instance_element.h"
#include "internal/relation.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_thread.h"
#include "ivrel_value_compare.h"
#include "support/test_support.h"
#include "varnek_application_element.h"
#include "varnek_application_relation.h"
#include "varnek_application_structure.h"
#include "varnek_instance_element.h"
#include "varnek_transaction.h"

namespace instance_relation_marks_test {

namespace {

// Builds an environment in memory with two elements, Column and Component, where Component's
// "column" attribute refers to Column, and gives each element one instance. The test wraps these
// kernel objects in a structure, elements and instances of the API, and ties them to a session
// filled in by hand. It then makes the same relation call twice, first without and then within a
// transaction, and reads the flags from the kernel instance after each. The kernel objects belong
// to the fixture and outlive the API objects, which the test releases itself.
class RelationMarks : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        // The setting is not the fixture's own, so the former value is kept for TearDown to put
        // back.
        cached_ = GetInstanceCache();
        SetInstanceCache(TRUE);
        environment_ = ENV_Create("Env", nullptr);
        ASSERT_NE(environment_, nullptr);
        // element() puts Id and Name in front, so Column ends with four attributes (Id, Name,
        // Values, Flags) and Component starts with two.
        columns_ = element("Column", 10, {{"Values", "values", DS_DOUBLE}, {"Flags", "flags", DS_SHORT}});
        components_ = element("Component", 11, {});
        ApplAttr *column = AA_Create("column", nullptr);
        AA_SetDataType(column, DT_LONGLONG);
        AE_AddAttribute(components_, column, TRUE);
        // Kept in a member after the attribute is released: the test finds its relation by
        // comparing with this pointer.
        reference_ = AR_Create("column", "Column");
        AR_SetTargetApplElem(reference_, columns_);
        AR_SetRelationship(reference_, 2);
        AA_SetReference(column, reference_);
        releaseRef(column);
        // The link is entered from both sides, besides the reference on the attribute.
        AE_AddSuccessor(columns_, components_);
        AE_AddPredecessor(components_, columns_);
        for (ApplElem *e : {columns_, components_}) {
            ASSERT_TRUE(ENV_AddApplElem(environment_, e));
            e->flags |= ivrel::kAeAllLoaded | ivrel::kAeLoaded;
        }
        add_instance(columns_, 1, "time");
        add_instance(components_, 2, "file part");
        for (ApplElem *e : {columns_, components_})
            DetachObject(e);
        DetachObject(environment_);
    }
    void TearDown() override
    {
        releaseRef(reference_);
        for (ApplElem *e : {components_, columns_})
            releaseRef(e);
        ENV_Delete(environment_);
        // Base attributes go after the elements, whose attributes were made from them.
        for (BaseAttr *b : bases_)
            releaseRef(b);
        SetInstanceCache(cached_);
    }

    // The list is taken by value because Id and Name are inserted into it. Each call makes base
    // attributes of its own, even for the same name, so bases_ holds six after SetUp: four for
    // Column, two for Component. The caller owns the element returned.
    ApplElem *element(const char *name, int32_t id, std::vector<std::tuple<const char *, const char *, DataType>> more)
    {
        ApplElem *e = AE_Create(name, nullptr);
        AE_SetId(e, id);
        more.insert(more.begin(), {{"Id", "id", DT_LONGLONG}, {"Name", "name", DT_STRING}});
        for (auto [attrName, baseName, type] : more) {
            BaseAttr *base = BA_Create(baseName);
            bases_.push_back(base);
            ApplAttr *a = AA_Create(attrName, base);
            AA_SetDataType(a, type);
            AE_AddAttribute(e, a, TRUE);
            releaseRef(a);
        }
        return e;
    }
    // The id fills the low word only. A failed assertion here ends this helper, not SetUp.
    void add_instance(ApplElem *e, uint32_t id, const char *name)
    {
        InstElem *instance = AE_CreateInstElem(e);
        ASSERT_NE(instance, nullptr);
        IE_SetId(instance, T_LONGLONG{id, 0});
        IE_SetName(instance, name);
        IE_SetStored(instance, TRUE);
        ASSERT_TRUE(AE_AddInstElem(e, instance, TRUE));
        releaseRef(instance);
    }
    static uint16_t flag_of(InstanceElement *instance, const char *name)
    {
        InstAttr *attribute = IE_GetInstAttrByName(instance->instance, name, 0);
        // 99 stands for a missing attribute, so it can pass for neither the 0 nor the 15 expected.
        const uint16_t flag = attribute ? IA_GetFlag(attribute) : 99;
        if (attribute)
            releaseRef(attribute);
        return flag;
    }

    ivbool cached_ = FALSE;
    Environment *environment_ = nullptr;
    ApplElem *columns_ = nullptr;
    ApplElem *components_ = nullptr;
    ApplRef *reference_ = nullptr;
    std::vector<BaseAttr *> bases_;
};

TEST_F(RelationMarks, OnlyAMadeRelationMarksTheLocalColumnsValues)
{
    AoSession session{};
    session.header.ObjType = OBJ_API_AOSESSION;
    // The session lives on the stack, so its count starts far above zero: no release along the way
    // may bring it down to zero.
    session.header.refCount = 1000;
    session.flags = kSessionLoggedIn;
    ApplicationStructure *structure = ApplicationStructure_Create(environment_);
    ASSERT_NE(structure, nullptr);
    structure->session = &session;
    ApplicationElement *columns = ApplicationStructure_GetElementByIvrelApplElem(structure, columns_);
    ApplicationElement *components = ApplicationStructure_GetElementByIvrelApplElem(structure, components_);
    ApplicationRelation *relation = nullptr;
    ObjectList *relations = ApplicationElement_GetAllRelations(components);
    // The relation gets its own reference before the list is deleted, as it is used long after
    // that.
    for (int32_t i = 0; relations && i < relations->count && !relation; ++i) {
        auto *r = static_cast<ApplicationRelation *>(relations->objects[i]);
        if (r && r->reference == reference_) {
            relation = r;
            ApplicationRelation_IncreaseRef(r);
        }
    }
    ObjectListDelete(relations);
    ASSERT_NE(relation, nullptr);
    const T_LONGLONG one{1, 0}, two{2, 0};
    InstanceElement *column = ApplicationElement_GetInstanceById(columns, &one);
    InstanceElement *component = ApplicationElement_GetInstanceById(components, &two);
    ASSERT_NE(column, nullptr);
    ASSERT_NE(component, nullptr);
    // The two stand for a local column and an external component.
    column->baseId = 39;
    component->baseId = 40;

    // Refused: no transaction is open.
    EXPECT_FALSE(InstanceElement_CreateRelation(column, relation, component));
    EXPECT_EQ(ERR_GetLast(), AO_TRANSACTION_NOT_ACTIVE);
    EXPECT_EQ(flag_of(column, "Values"), 0);
    EXPECT_EQ(flag_of(column, "Flags"), 0);

    // Only the open transaction differs from the refused call.
    ASSERT_TRUE(AoSession_StartTransaction_I(&session));
    EXPECT_TRUE(InstanceElement_CreateRelation(column, relation, component));
    // The instance was given just an id and a name, so these flags come from the relation and not
    // from a value set earlier. They are read before the abort.
    EXPECT_EQ(flag_of(column, "Values"), 15);
    EXPECT_EQ(flag_of(column, "Flags"), 15);
    AoSession_AbortTransaction(&session);

    InstanceElement_Delete(component);
    InstanceElement_Delete(column);
    ApplicationRelation_Delete(relation);
    ApplicationElement_Delete(components);
    ApplicationElement_Delete(columns);
    // Unhooked before the structure is deleted, since the structure does not own this session.
    structure->session = nullptr;
    ApplicationStructure_Delete(structure);
}

}  // namespace

}  // namespace instance_relation_marks_test
