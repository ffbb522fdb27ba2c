// ApplicationRelationInstanceElementSeq: a relation with instances, counted
// in a word of its own.
#include <gtest/gtest.h>

#include "instances_fixture.h"
#include "internal/relation_instance_seq.h"
#include "varnek_appl_elem_access.h"
#include "varnek_application_element.h"
#include "varnek_application_relation.h"
#include "varnek_relation_instance_seq.h"

namespace relation_instance_seq_test {

namespace {

using instancetest::id_of;
using instancetest::references;
using sessiontest::last_report;

TEST(RelationInstanceSeq, ALastDeleteFreesTheRecordAndNotBefore)
{
    ApplicationRelationInstanceElementSeq *seq = ApplicationRelationInstanceElementSeq_Create();
    ASSERT_NE(seq, nullptr);
    // The count starts at 1, the creator's reference. From here it runs 1, 2, 1, 2, 1, and the
    // closing Delete takes it to 0.
    EXPECT_EQ(seq->count, 1);
    EXPECT_EQ(seq->relation, nullptr);
    EXPECT_EQ(seq->instances, nullptr);
    EXPECT_TRUE(ApplicationRelationInstanceElementSeq_IncreaseRef(seq));
    EXPECT_EQ(seq->count, 2);
    // Delete reports success when it merely lowers the count, so its result does not tell whether
    // the record is gone.
    EXPECT_TRUE(ApplicationRelationInstanceElementSeq_Delete(seq));
    // Still alive: its type and count stand.
    EXPECT_EQ(seq->header.ObjType, static_cast<uint32_t>(OBJ_API_APPLRELINSTANCEELEMENTSEQ));
    EXPECT_EQ(seq->count, 1);
    EXPECT_TRUE(ApplicationRelationInstanceElementSeq_Print(seq));
    // The kernel's generic count operations reach the record's own count.
    increaseRef(seq);
    EXPECT_EQ(seq->count, 2);
    EXPECT_TRUE(releaseRef(seq));
    EXPECT_EQ(seq->count, 1);
    // This gives back the last reference; seq must not be read after it.
    EXPECT_TRUE(ApplicationRelationInstanceElementSeq_Delete(seq));
}

// Copy has to cope with a null relation and a null instance list, and must leave the source's
// count alone: the copy starts at 1 and seq stays at 1 after the copy is deleted.
TEST(RelationInstanceSeq, ACopyOfANewRecordHoldsNothingAndLivesOnItsOwn)
{
    ApplicationRelationInstanceElementSeq *seq = ApplicationRelationInstanceElementSeq_Create();
    ASSERT_NE(seq, nullptr);
    ApplicationRelationInstanceElementSeq *copy = ApplicationRelationInstanceElementSeq_Copy(seq);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, seq);
    EXPECT_EQ(copy->count, 1);
    EXPECT_EQ(copy->relation, nullptr);
    EXPECT_EQ(copy->instances, nullptr);
    EXPECT_TRUE(ApplicationRelationInstanceElementSeq_Delete(copy));
    EXPECT_EQ(seq->count, 1);
    EXPECT_TRUE(ApplicationRelationInstanceElementSeq_Delete(seq));
}

TEST(RelationInstanceSeq, EveryOperationChecksItsObject)
{
    // Clears earlier reports, so that the one read below stems from the null call.
    ERR_Reset();
    EXPECT_FALSE(ApplicationRelationInstanceElementSeq_Delete(nullptr));
    EXPECT_EQ(last_report().code, AO_NO_OBJECT);
    EXPECT_EQ(last_report().parameter, "ApplicationRelationInstanceElementSeq");
    ApplicationRelationInstanceElementSeq *seq = ApplicationRelationInstanceElementSeq_Create();
    ASSERT_NE(seq, nullptr);
    // A record of another kind: an access object is at hand without a
    // session, a fresh sequence record stands in for the right one.
    ApplElemAccess *access = ApplElemAccess_Create(nullptr);
    ASSERT_NE(access, nullptr);
    // The cast changes the pointer's type and nothing else. The object's own type still says
    // access record, which is what the operations have to notice before they touch fields of a
    // sequence record.
    auto *wrong = reinterpret_cast<ApplicationRelationInstanceElementSeq *>(access);
    EXPECT_FALSE(ApplicationRelationInstanceElementSeq_IncreaseRef(wrong));
    EXPECT_EQ(last_report().code, AO_WRONG_OBJECT);
    EXPECT_EQ(last_report().parameter, "expected: ApplicationRelationInstanceElementSeq, input: 2022");
    // Copy returns a pointer, so it signals a refused object with null where the other operations
    // return false.
    EXPECT_EQ(ApplicationRelationInstanceElementSeq_Copy(wrong), nullptr);
    EXPECT_EQ(ApplicationRelationInstanceElementSeq_Copy(nullptr), nullptr);
    EXPECT_FALSE(ApplicationRelationInstanceElementSeq_Print(nullptr));
    EXPECT_FALSE(ApplicationRelationInstanceElementSeq_Print(wrong));
    // Freed through its own type's function, as the sequence's Delete would refuse it.
    ApplElemAccess_Delete(access);
    ApplicationRelationInstanceElementSeq_Delete(seq);
}

// INSTANTIATE_TEST_SUITE_P binds its parameters to a fixture by name, so this suite needs a class
// of its own to get the pool and no-pool runs.
class RelationInstanceSeqStore : public instancetest::InstancesStore {};

// A copy holds the same relation and instances with references of its own;
// the last delete of each gives back only its own.
TEST_P(RelationInstanceSeqStore, ACopyHoldsTheRelationAndInstancesWithReferencesOfItsOwn)
{
    ApplicationElement *step = element("Step");
    ASSERT_NE(step, nullptr);
    ObjectList *relations = ApplicationElement_GetAllRelations(step);
    // The model gives Step the reference parent, so an empty list means the lookup failed, not
    // that there is nothing to test.
    ASSERT_TRUE(relations && relations->count > 0);
    // Borrowed from the list, which therefore has to outlive the use of this pointer unless
    // another reference is taken.
    auto *relation = static_cast<ApplicationRelation *>(relations->objects[0]);
    const T_LONGLONG seven = id_of(7), eight = id_of(8);
    InstanceElement *first = ApplicationElement_GetInstanceById(step, &seven);
    InstanceElement *second = ApplicationElement_GetInstanceById(step, &eight);
    ASSERT_TRUE(first && second);

    ApplicationRelationInstanceElementSeq *seq = ApplicationRelationInstanceElementSeq_Create();
    ASSERT_NE(seq, nullptr);
    // The record gives back its relation and instances on its last delete, so it needs references
    // of its own. Those of the list and of the test stay apart and keep the objects alive for the
    // count checks at the end.
    ApplicationRelation_IncreaseRef(relation);
    seq->relation = relation;
    seq->instances = ObjectListCreate(2);
    ASSERT_NE(seq->instances, nullptr);
    InstanceElement_IncreaseRef(first);
    InstanceElement_IncreaseRef(second);
    seq->instances->objects[0] = first;
    seq->instances->objects[1] = second;
    // The slots were written directly, so the count has to be set by hand to match them.
    seq->instances->count = 2;
    // Baselines are taken once seq holds its references. Comparing against them, not against fixed
    // numbers, leaves room for other holders. If first stood at 2 here, it would go to 3 with the
    // copy, back to 2 without seq and to 1 without the copy.
    const int32_t relationRefs = references(relation), firstRefs = references(first);

    ApplicationRelationInstanceElementSeq *copy = ApplicationRelationInstanceElementSeq_Copy(seq);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->relation, relation);
    ASSERT_NE(copy->instances, nullptr);
    ASSERT_EQ(copy->instances->count, 2);
    // The same pointers in the same order: the instances are shared, while the list around them is
    // checked through the copy's own field.
    EXPECT_EQ(copy->instances->objects[0], first);
    EXPECT_EQ(copy->instances->objects[1], second);
    EXPECT_EQ(references(relation), relationRefs + 1);
    EXPECT_EQ(references(first), firstRefs + 1);

    // The source goes first, which shows that the copy does not lean on it.
    EXPECT_TRUE(ApplicationRelationInstanceElementSeq_Delete(seq));
    EXPECT_EQ(references(relation), relationRefs);
    EXPECT_EQ(references(first), firstRefs);
    EXPECT_TRUE(ApplicationRelationInstanceElementSeq_Delete(copy));
    // One below the baseline, because the reference seq held when it was taken is gone too. The
    // relation can still be read here since the list is not yet deleted.
    EXPECT_EQ(references(relation), relationRefs - 1);
    EXPECT_EQ(references(first), firstRefs - 1);

    // Now the test's own references go back, the ones that kept both instances readable above.
    InstanceElement_Delete(first);
    InstanceElement_Delete(second);
    ObjectListDelete(relations);
    ApplicationElement_Delete(step);
}

// testing::Bool() runs each test of the suite with false and true; the lambda turns these into the
// name endings NoPool and Pool.
INSTANTIATE_TEST_SUITE_P(Pools, RelationInstanceSeqStore, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "Pool" : "NoPool"; });

}  // namespace

}  // namespace relation_instance_seq_test
