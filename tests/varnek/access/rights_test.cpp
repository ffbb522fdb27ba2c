// Rights and initial rights through ApplElemAccess on a store made by
// odsqlite-init: the getters (and what a user group may read of them), the
// setters with their transaction, log and GRANT rule, the commit that keeps
// them for the next session, and the value matrix's base-type rule.
#include <set>

#include "access_fixture.h"
#include "ivrel_stream.h"

namespace rights_test {

namespace {

using namespace accesstest;

constexpr int32_t kTest = 5;
constexpr int32_t kStep = 6;
constexpr int32_t kVault = 7;

// "group:rights" of each entry; "null" for no sequence.
std::set<std::string> grants(ACLSequence *rights)
{
    if (!rights)
        return {"null"};
    std::set<std::string> out;
    for (int32_t i = 0; i < rights->count; ++i)
        out.insert(std::to_string(rights->entries[i].groupId) + ":" + std::to_string(rights->entries[i].rights));
    ACLSequenceDelete(rights);
    return out;
}

class Rights : public AccessStore {};

TEST_F(Rights, GettersGiveTheListsAndAGroupReadsOnlyWhatItMayRead)
{
    ApplElemAccess *root = open(false);
    ApplElemAccess *alice = open(true);
    ASSERT_TRUE(root && alice);
    const T_LONGLONG test = id_of(kTest), step = id_of(kStep), vault = id_of(kVault);
    const T_LONGLONG four = id_of(4), one = id_of(1);
    EXPECT_EQ(grants(ApplElemAccess_GetElementRights(root, &vault)), (std::set<std::string>{"10:1"}));
    EXPECT_EQ(grants(ApplElemAccess_GetElementRights(root, &step)), std::set<std::string>{}) << "no list: count 0";
    EXPECT_EQ(grants(ApplElemAccess_GetAttributeRights(root, &test, "name")), std::set<std::string>{});
    EXPECT_EQ(grants(ApplElemAccess_GetInstanceRights(root, &test, &four)), (std::set<std::string>{"11:1"}));
    // alice reads test 1's list, not test 4's: the answer would tell who may
    // read an instance she may not see.
    EXPECT_EQ(grants(ApplElemAccess_GetInstanceRights(alice, &test, &one)), (std::set<std::string>{"10:17"}));
    ERR_Reset();
    EXPECT_EQ(grants(ApplElemAccess_GetInstanceRights(alice, &test, &four)), std::set<std::string>{"null"});
    EXPECT_NE(last_report().code, 0u);

    // Missing arguments, each named in order.
    ERR_Reset();
    EXPECT_EQ(ApplElemAccess_GetElementRights(root, nullptr), nullptr);
    EXPECT_EQ(last_report().parameter, "No aid defined at ApplElemAccess_GetElementRights");
    EXPECT_EQ(ApplElemAccess_GetAttributeRights(root, &test, nullptr), nullptr);
    EXPECT_EQ(last_report().parameter, "No attrName defined at ApplElemAccess_GetAttributeRights");
    EXPECT_EQ(ApplElemAccess_GetElementRights(nullptr, &test), nullptr);
    EXPECT_EQ(last_report().code, AO_NO_OBJECT);

    // The element's initial rights: empty on first use, then its own.
    InitialRightSequence *initial = ApplElemAccess_GetElementInitialRights(root, &step);
    ASSERT_NE(initial, nullptr);
    EXPECT_EQ(initial->count, 0);
    EXPECT_EQ(ApplElemAccess_GetElementInitialRights(root, &step), initial);
    StringList *references = ApplElemAccess_GetInitialRightReference(root, &step);
    ASSERT_NE(references, nullptr);
    EXPECT_EQ(references->count, 0);
    StringListDelete(references);
}

TEST_F(Rights, SettersNeedATransactionLogTheChangeAndReachTheStoreThroughTheCommit)
{
    ApplElemAccess *root = open(false, "OPENMODE = w\n");
    ASSERT_NE(root, nullptr);
    AoSession *session = session_of(0);
    const T_LONGLONG test = id_of(kTest), step = id_of(kStep), group = id_of(10);
    ERR_Reset();
    EXPECT_FALSE(ApplElemAccess_SetElementRights(root, &step, &group, 3, 0));
    EXPECT_EQ(last_report().code, AO_TRANSACTION_NOT_ACTIVE);
    EXPECT_EQ(grants(ApplElemAccess_GetElementRights(root, &step)), std::set<std::string>{});

    // Aborted: the change is undone.
    ASSERT_TRUE(AoSession_StartTransaction(session));
    EXPECT_TRUE(ApplElemAccess_SetElementRights(root, &step, &group, 3, 0)) << last_report().parameter;
    EXPECT_EQ(grants(ApplElemAccess_GetElementRights(root, &step)), (std::set<std::string>{"10:3"}));
    ASSERT_TRUE(AoSession_AbortTransaction(session));
    EXPECT_EQ(grants(ApplElemAccess_GetElementRights(root, &step)), std::set<std::string>{});

    // Committed: the next session reads them.  Instance ids without an
    // instance are passed over.
    ASSERT_TRUE(AoSession_StartTransaction(session));
    EXPECT_TRUE(ApplElemAccess_SetElementRights(root, &step, &group, 3, 0));
    EXPECT_TRUE(ApplElemAccess_SetAttributeRights(root, &step, "weight", &group, 1, 0)) << last_report().parameter;
    LongLongStream *ids = LongLongStreamCreate(3);
    ids->stream[0] = id_of(4);
    ids->stream[1] = id_of(99);
    ids->stream[2] = id_of(5);
    EXPECT_TRUE(ApplElemAccess_SetInstanceRights(root, &test, ids, &group, 1, 1)) << last_report().parameter;
    ASSERT_TRUE(AoSession_CommitTransaction(session))
        << std::hex << last_report().code << " " << last_report().parameter;
    LongLongStreamDelete(ids);

    ApplElemAccess *next = open(false);
    ASSERT_NE(next, nullptr);
    const T_LONGLONG four = id_of(4), five = id_of(5);
    EXPECT_EQ(grants(ApplElemAccess_GetElementRights(next, &step)), (std::set<std::string>{"10:3"}));
    EXPECT_EQ(grants(ApplElemAccess_GetAttributeRights(next, &step, "weight")), (std::set<std::string>{"10:1"}));
    EXPECT_EQ(grants(ApplElemAccess_GetInstanceRights(next, &test, &four)), (std::set<std::string>{"11:1", "10:1"}));
    EXPECT_EQ(grants(ApplElemAccess_GetInstanceRights(next, &test, &five)), (std::set<std::string>{"11:1", "10:1"}));
}

// Without GRANT on the element nothing changes, not even the instances the
// group may grant on.
TEST_F(Rights, WithoutGrantOnTheElementNothingChanges)
{
    ApplElemAccess *alice = open(true);
    ASSERT_NE(alice, nullptr);
    AoSession *session = session_of(0);
    const T_LONGLONG vault = id_of(kVault), group = id_of(10);
    ASSERT_TRUE(AoSession_StartTransaction(session));
    ERR_Reset();
    EXPECT_FALSE(ApplElemAccess_SetElementRights(alice, &vault, &group, 31, 0));
    LongLongStream *ids = LongLongStreamCreate(1);
    ids->stream[0] = id_of(1);
    EXPECT_FALSE(ApplElemAccess_SetInstanceRights(alice, &vault, ids, &group, 31, 0));
    LongLongStreamDelete(ids);
    EXPECT_TRUE(AoSession_AbortTransaction(session));
    ApplElemAccess *root = open(false);
    EXPECT_EQ(grants(ApplElemAccess_GetElementRights(root, &vault)), (std::set<std::string>{"10:1"}));
}

TEST_F(Rights, TheValueMatrixNeedsAMeasurementOrSubmatrix)
{
    ApplElemAccess *root = open(false);
    ASSERT_NE(root, nullptr);
    T_LONGLONG aid = id_of(kTest), iid = id_of(1);
    ElemId elem{&aid, &iid};
    ERR_Reset();
    EXPECT_EQ(ApplElemAccess_GetValueMatrix(root, &elem), nullptr);
    EXPECT_EQ(last_report().code, AO_INVALID_BASETYPE);
    EXPECT_EQ(last_report().parameter, "Wrong base type of application element Test");
    iid = id_of(77);
    EXPECT_EQ(ApplElemAccess_GetValueMatrix(root, &elem), nullptr);
    EXPECT_EQ(last_report().parameter, "No Instance with id 77 at application element Test");
    EXPECT_EQ(ApplElemAccess_GetValueMatrix(root, nullptr), nullptr);
    EXPECT_EQ(last_report().parameter, "No elem defined at ApplElemAccess_GetValueMatrix");
}

}  // namespace

}  // namespace rights_test
