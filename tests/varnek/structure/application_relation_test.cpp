// The life of relation and enumeration objects outside a structure: the
// inverse object of a kernel reference without inverse reference, linked
// with its relation (each holds the other, and one held only by its partner
// is torn down), the link made by hand, copies and the argument checks.
#include "ivrel_appl_ref.h"
#include "ivrel_enum_def.h"
#include "structure_fixture.h"

namespace application_relation_test {

namespace {

using namespace structuretest;

TEST(ApplicationRelationLife, InverseObjectIsLinkedAndGoesWhenOnlyItsPartnerHoldsIt)
{
    ApplRef *reference = AR_Create("to_target", "Target");
    ASSERT_NE(reference, nullptr);
    const int32_t before = references(reference);
    ApplicationRelation *relation = ApplicationRelation_Create(reference);
    ASSERT_NE(relation, nullptr);
    EXPECT_EQ(references(reference), before + 1);
    EXPECT_FALSE(ApplicationRelation_IsInverse(relation));

    ApplicationRelation *inverse = ApplicationRelation_CreateInvRelation(relation);
    ASSERT_NE(inverse, nullptr);
    EXPECT_TRUE(ApplicationRelation_IsInverse(inverse));
    EXPECT_EQ(references(inverse), 2);  // ours and the link's
    EXPECT_EQ(references(relation), 2);
    EXPECT_EQ(references(reference), before + 2);
    // A second inverse object is not made.
    EXPECT_EQ(ApplicationRelation_CreateInvRelation(relation), nullptr);
    ApplicationRelation *linked = ApplicationRelation_GetInverse(relation);
    EXPECT_EQ(linked, inverse);
    ApplicationRelation_Delete(linked);
    linked = ApplicationRelation_GetInverse(inverse);
    EXPECT_EQ(linked, relation);
    ApplicationRelation_Delete(linked);

    // Only the relation holds the inverse object now: it is torn down, and
    // the relation's link is cut with it.
    EXPECT_TRUE(ApplicationRelation_Delete(inverse));
    EXPECT_EQ(references(reference), before + 1);
    EXPECT_EQ(references(relation), 1);
    EXPECT_EQ(relation->inverse, nullptr);
    ERR_Reset();
    EXPECT_EQ(ApplicationRelation_GetInverse(relation), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_UNKNOWN_ERROR);  // only AO_EVENT, which is not kept as the last code

    ApplicationRelation *copy = ApplicationRelation_Copy(relation);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->reference, reference);
    EXPECT_EQ(copy->structure, nullptr);
    EXPECT_EQ(copy->inverse, nullptr);
    ApplRef *kernel = ApplicationRelation_GetAoApplRef(copy);
    EXPECT_EQ(kernel, reference);
    AR_Delete(kernel);
    ApplicationRelation_Delete(copy);
    EXPECT_TRUE(ApplicationRelation_Print(relation));
    ApplicationRelation_Delete(relation);
    EXPECT_EQ(references(reference), before);
    AR_Delete(reference);
}

TEST(ApplicationRelationLife, SetInverseLinksBothWays)
{
    ApplicationRelation *first = ApplicationRelation_Create(nullptr);
    ApplicationRelation *second = ApplicationRelation_Create(nullptr);
    ApplicationRelation *third = ApplicationRelation_Create(nullptr);
    ASSERT_TRUE(first && second && third);
    EXPECT_TRUE(ApplicationRelation_SetInverse(first, second));
    EXPECT_TRUE(ApplicationRelation_IsInverse(second));
    EXPECT_FALSE(ApplicationRelation_IsInverse(first));
    EXPECT_EQ(references(first), 2);
    EXPECT_EQ(references(second), 2);
    EXPECT_TRUE(ApplicationRelation_SetInverse(first, second));  // already linked: nothing changes
    EXPECT_EQ(references(second), 2);

    // Relinked to a third: the second loses its link (and its reference on
    // the first) and is held by us only.
    EXPECT_TRUE(ApplicationRelation_SetInverse(first, third));
    EXPECT_EQ(second->inverse, nullptr);
    EXPECT_EQ(references(second), 1);
    EXPECT_EQ(references(first), 2);
    EXPECT_EQ(third->inverse, first);

    ERR_Reset();
    EXPECT_FALSE(ApplicationRelation_SetInverse(first, first));
    EXPECT_EQ(ERR_GetLast(), AO_BAD_PARAMETER);
    EXPECT_FALSE(ApplicationRelation_SetInverse(first, nullptr));
    EXPECT_EQ(ERR_GetLast(), AO_NO_OBJECT);
    EXPECT_FALSE(ApplicationRelation_IsInverse(reinterpret_cast<ApplicationRelation *>(first->reference)));
    EXPECT_EQ(ERR_GetLast(), AO_WRONG_OBJECT);

    ApplicationRelation_Delete(second);
    ApplicationRelation_Delete(third);  // held by the first's link: torn down
    EXPECT_EQ(first->inverse, nullptr);
    EXPECT_EQ(references(first), 1);
    ApplicationRelation_Delete(first);
}

TEST(EnumerationDefinitionLife, HoldsItsKernelEnumerationAndRefusesAChangeOutsideAStructure)
{
    EnumDef *kernel = ED_Create("colours");
    ASSERT_NE(kernel, nullptr);
    EnumerationDefinition *enumeration = EnumerationDefinition_Create(kernel);
    ASSERT_NE(enumeration, nullptr);
    EXPECT_EQ(references(kernel), 2);
    EXPECT_TRUE(EnumerationDefinition_IncreaseRef(enumeration));
    EXPECT_TRUE(EnumerationDefinition_Print(enumeration));
    ERR_Reset();
    EXPECT_EQ(EnumerationDefinition_Copy(enumeration), nullptr);  // no structure
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_TRUE(EnumerationDefinition_Delete(enumeration));
    EXPECT_TRUE(EnumerationDefinition_Delete(enumeration));
    EXPECT_EQ(references(kernel), 1);
    ED_Delete(kernel);

    EnumerationDefinition *unnamed = EnumerationDefinition_Create(nullptr);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_NE(unnamed->enumeration, nullptr);
    EnumerationDefinition_Delete(unnamed);
    ERR_Reset();
    EXPECT_FALSE(EnumerationDefinition_Print(nullptr));
    EXPECT_FALSE(EnumerationDefinition_Delete(nullptr));
    EXPECT_EQ(ERR_GetLast(), AO_NO_OBJECT);
}

}  // namespace

}  // namespace application_relation_test
