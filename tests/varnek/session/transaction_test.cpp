// The transaction log of a session over kernel objects made in memory: the
// start, the check, the entries the log takes or refuses, and the abort's
// undo per kind of change, last entry first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "internal/session.h"
#include "ivrel_access_control.h"
#include "ivrel_appl_ref.h"
#include "ivrel_collection.h"
#include "ivrel_enum_def.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_initial_rights.h"
#include "ivrel_instance_pool.h"
#include "kernel/instances/instance_fixture.h"
#include "varnek_transaction.h"

namespace transaction_test {

namespace {

using ivtest::last_report;
using ivtest::Reported;
using ivtest::take;

// Runs a session's transaction log against an element model held in memory and checks what the
// abort leaves behind. The usual path is to open the transaction, copy an object before changing
// it, log the object with its copy and the kind of change, then abort and compare the model with
// its earlier state. The log hangs off session_, while element_ from the base fixture owns the
// pool that the instances enter and leave. Tests give back the references they took themselves,
// because the log and the pool hold their own. A log still open at the end of a test is dropped in
// TearDown.
class TransactionLog : public ivtest::InstanceModel {
protected:
    void SetUp() override
    {
        InstanceModel::SetUp();
        // The session is a plain member and not an object made by the kernel, so its type and
        // reference count are filled in by hand.
        session_.header.ObjType = OBJ_API_AOSESSION;
        session_.header.refCount = 1;
        session_.id = 7;
    }
    void TearDown() override
    {
        // The log goes first: its entries hold references to objects of the model, which the base
        // fixture takes down last.
        varnek::drop_log(&session_);
        // Only the enumeration test gives the session an environment; elsewhere env stays null.
        if (session_.env)
            releaseRef(session_.env);
        InstanceModel::TearDown();
    }

    // -1 means that no transaction is open, which keeps it apart from 0, an open log without
    // entries.
    int32_t entries() const { return session_.log ? session_.log->count : -1; }

    bool pooled(InstElem *instance)
    {
        // The pool comes with a reference of its own, which is given back before returning; an
        // element without a pool counts as not holding the instance.
        Collection *pool = AE_GetPool(element_);
        const bool in = pool && COL_ObjectIn(pool, instance);
        releaseRef(pool);
        return in;
    }

    // A pooled, stored instance (the pool's reference and the caller's).
    InstElem *stored(int64_t id, const char *name)
    {
        InstElem *instance = make(id, name);
        IE_SetStored(instance, TRUE);
        // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that
        // returns void.
        EXPECT_TRUE(AE_AddInstElem(element_, instance, TRUE));
        return instance;
    }

    static std::vector<int32_t> keycodes_of(AccessControlList *list)
    {
        // Codes are collected in list order, so a comparison also notices entries that came back
        // in another order.
        std::vector<int32_t> codes;
        for (int32_t i = 0; i < ACL_GetCount(list); ++i)
            codes.push_back(ACL_GetEntry(list, i)->keycode);
        return codes;
    }
    static void add_keycode(AccessControlList *list, int32_t keycode)
    {
        // Only keycode is filled in, so nothing else may be read from these entries. Nothing here
        // frees the entry once it has been appended.
        auto *entry = static_cast<AccessControlListEntry *>(std::malloc(sizeof(AccessControlListEntry)));
        entry->keycode = keycode;
        // A failure here leaves only this helper; the calling test runs on.
        ASSERT_TRUE(ACL_AppendEntry(list, entry));
    }

    // Value-initialised, so log, logBlocks and env start as null and entries() gives -1 until a
    // transaction is started.
    AoSession session_{};
};

TEST_F(TransactionLog, StartTwiceKeepsTheOpenTransaction)
{
    ASSERT_TRUE(AoSession_StartTransaction(&session_));
    InstElem *instance = make(1, "one");
    ASSERT_TRUE(AoSession_LogTransaction(&session_, instance, nullptr, TRANSACTION_CREATED));
    // The pointer is remembered because the count alone would not show a second start that
    // replaced the log.
    Arr *log = session_.log;
    // Clears earlier reports, so that the code read below can only come from the second start.
    ERR_Reset();
    EXPECT_FALSE(AoSession_StartTransaction(&session_));
    EXPECT_EQ(ERR_GetLast(), AO_TRANSACTION_ALREADY_ACTIVE);
    EXPECT_EQ(session_.log, log);
    EXPECT_EQ(entries(), 1);
    EXPECT_TRUE(AoSession_CheckTransaction(&session_));
    // The transaction is left open on purpose; the entry's own reference goes when TearDown drops
    // the log.
    releaseRef(instance);
}

TEST_F(TransactionLog, WithoutTransactionNothingIsLoggedOrAborted)
{
    InstElem *instance = make(1, "one");
    // The three calls share one expectation, so they are wrapped as functions without arguments
    // and run through the same loop.
    const struct {
        const char *what;
        std::function<ivbool()> call;
    } calls[] = {
        {"check", [&] { return AoSession_CheckTransaction(&session_); }},
        {"log", [&] { return AoSession_LogTransaction(&session_, instance, nullptr, TRANSACTION_CREATED); }},
        {"abort", [&] { return AoSession_AbortTransaction(&session_); }},
    };
    for (const auto &c : calls) {
        SCOPED_TRACE(c.what);
        // Reset for each call, otherwise the code left by the previous one would satisfy the
        // check.
        ERR_Reset();
        EXPECT_FALSE(c.call());
        EXPECT_EQ(ERR_GetLast(), AO_TRANSACTION_NOT_ACTIVE);
    }
    releaseRef(instance);
}

TEST_F(TransactionLog, EmptyLogAbortsAndClosesTheTransaction)
{
    ASSERT_TRUE(AoSession_StartTransaction(&session_));
    EXPECT_TRUE(AoSession_AbortTransaction(&session_));
    // Success is not enough: the log itself must be gone, so that the check below fails as it does
    // before any start.
    EXPECT_EQ(session_.log, nullptr);
    ERR_Reset();
    EXPECT_FALSE(AoSession_CheckTransaction(&session_));
    EXPECT_EQ(ERR_GetLast(), AO_TRANSACTION_NOT_ACTIVE);
}

// An entry the abort could not undo is refused, nothing appended.
TEST_F(TransactionLog, EntriesTheAbortCannotUndoAreRefused)
{
    ASSERT_TRUE(AoSession_StartTransaction(&session_));
    InstElem *instance = make(1, "one");
    InstElem *copy = IE_Copy(instance);
    Collection *collection = COL_Create("other");
    EnumDef *enumeration = ED_Create("kinds");
    // Each row has a single thing wrong. The first, for example, passes a valid instance and a
    // valid copy, so only the op 4 can be the reason for the refusal. Missing objects give
    // AO_BAD_PARAMETER, objects of an unsuitable kind AO_WRONG_OBJECT.
    const struct {
        const char *what;
        void *object;
        void *other;
        int32_t op;
        uint32_t code;
    } cases[] = {
        {"unknown op", instance, copy, 4, AO_BAD_PARAMETER},
        {"removal without the removed", nullptr, nullptr, TRANSACTION_REMOVED, AO_BAD_PARAMETER},
        {"creation without the new", nullptr, nullptr, TRANSACTION_CREATED, AO_BAD_PARAMETER},
        {"change without its copy", instance, nullptr, TRANSACTION_MODIFIED, AO_BAD_PARAMETER},
        {"rights change without its copy", element_, nullptr, TRANSACTION_ACL, AO_BAD_PARAMETER},
        {"a kind without undo", collection, nullptr, TRANSACTION_CREATED, AO_WRONG_OBJECT},
        {"copy of another kind", instance, enumeration, TRANSACTION_MODIFIED, AO_WRONG_OBJECT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ERR_Reset();
        EXPECT_FALSE(AoSession_LogTransaction(&session_, c.object, c.other, c.op));
        EXPECT_EQ(ERR_GetLast(), c.code);
    }
    // 0 and not -1: the refusals left the transaction open and its log empty.
    EXPECT_EQ(entries(), 0);
    releaseRef(enumeration);
    releaseRef(collection);
    releaseRef(copy);
    releaseRef(instance);
}

TEST_F(TransactionLog, EntriesHoldTheirObjectsUntilTheLogEnds)
{
    ASSERT_TRUE(AoSession_StartTransaction(&session_));
    InstElem *instance = stored(1, "one");
    InstElem *copy = IE_Copy(instance);
    // The count is read through the object header at the start of the instance. It is taken before
    // logging, so the checks hold whatever number the copy starts with.
    const int32_t before = static_cast<ObjectHeader *>(static_cast<void *>(copy))->refCount;
    ASSERT_TRUE(AoSession_LogTransaction(&session_, instance, copy, TRANSACTION_MODIFIED));
    EXPECT_EQ(static_cast<ObjectHeader *>(static_cast<void *>(copy))->refCount, before + 1);
    ASSERT_TRUE(AoSession_AbortTransaction(&session_));
    // The copy took the changed instance's place in the pool.
    EXPECT_TRUE(pooled(copy));
    // The pointer is still valid although the pool let go of the instance, because the test keeps
    // the reference it got from stored().
    EXPECT_FALSE(pooled(instance));
    // With 1 reference before, the copy has 2 while logged. The abort adds the pool's and takes
    // away the log's, which leaves 2 again.
    EXPECT_EQ(static_cast<ObjectHeader *>(static_cast<void *>(copy))->refCount, before + 1)
        << "the pool's reference, the log's given back";
    releaseRef(copy);
    releaseRef(instance);
}

// A long log (its entries over several blocks), cut back in the middle and
// grown again: every entry keeps its own object and op, in order; the cut
// and the abort undo their entries and give the log's references back.
TEST_F(TransactionLog, LongLogKeepsEveryEntryThroughCutsAndGrowth)
{
    ASSERT_TRUE(AoSession_StartTransaction(&session_));
    std::vector<InstElem *> created;
    std::vector<int32_t> unlogged;  // each one's references before its entry
    const auto refs = [](InstElem *instance) {
        return static_cast<ObjectHeader *>(static_cast<void *>(instance))->refCount;
    };
    // Ids go on from the size of created: the first 100 instances get 1 to 100, and after the cut
    // to 40 the next 30 get 41 to 70.
    const auto log = [&](int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            InstElem *instance = stored(static_cast<int64_t>(created.size()) + 1, "made");
            // Counted after stored(), so the number already includes the pool's reference and the
            // caller's, and the entry must add exactly one.
            unlogged.push_back(refs(instance));
            ASSERT_TRUE(AoSession_LogTransaction(&session_, instance, nullptr, TRANSACTION_CREATED));
            EXPECT_EQ(refs(instance), unlogged.back() + 1);
            created.push_back(instance);
        }
    };
    // The position in created must equal the position in the log, so created has to be shortened
    // whenever the log is cut.
    const auto entries_hold_their_objects = [&] {
        ASSERT_EQ(entries(), static_cast<int32_t>(created.size()));
        for (int32_t i = 0; i < entries(); ++i) {
            const auto *entry = static_cast<const TransactionLogEntry *>(session_.log->items[i]);
            EXPECT_EQ(entry->object, created[static_cast<size_t>(i)]);
            EXPECT_EQ(entry->other, nullptr);
            EXPECT_EQ(entry->op, TRANSACTION_CREATED);
        }
    };
    log(100);
    entries_hold_their_objects();
    // Undone: out of the pool (its reference gone) and out of the log.
    const auto undone = [&](size_t i) {
        EXPECT_FALSE(pooled(created[i])) << i;
        // An instance with 2 references before its entry has 3 while logged and 1 after the undo,
        // when both the log and the pool have let go.
        EXPECT_EQ(refs(created[i]), unlogged[i] - 1) << i;
    };
    // Keeps the first 40 entries, 0 to 39, and undoes 40 to 99; the transaction stays open and can
    // take more.
    ASSERT_TRUE(varnek::undo_log_since(&session_, 40));
    for (size_t i = 40; i < created.size(); ++i) {
        undone(i);
        // The test's own reference is given back only after the count was read, since the instance
        // may end with it.
        releaseRef(created[i]);
    }
    // Brings both lists down to the 40 entries left, so that the next round appends at the same
    // index as the log.
    created.resize(40);
    unlogged.resize(40);
    // Makes 70 entries, where 40 to 69 fill places that were used before; a leftover from the
    // first round would show as a wrong object.
    log(30);
    entries_hold_their_objects();
    ASSERT_TRUE(AoSession_AbortTransaction(&session_));
    EXPECT_EQ(session_.log, nullptr);
    // The storage of the entries must go with the log, not only the list that points into it.
    EXPECT_EQ(session_.logBlocks, nullptr);
    for (size_t i = 0; i < created.size(); ++i) {
        undone(i);
        releaseRef(created[i]);
    }
}

// Instances: a new one leaves the pool, a removed one comes back stored.
TEST_F(TransactionLog, AbortTakesNewInstancesOutAndPutsRemovedOnesBack)
{
    // Stored before the start, so its making is not part of the transaction and the abort must not
    // take it out.
    InstElem *removed = stored(1, "removed");
    ASSERT_TRUE(AoSession_StartTransaction(&session_));
    InstElem *created = AE_NewInstElem(element_, "created");
    ASSERT_NE(created, nullptr);
    ASSERT_TRUE(AoSession_LogTransaction(&session_, created, nullptr, TRANSACTION_CREATED));
    InstAttr *value = IE_GetInstAttrByName(created, "Value", 0);
    // The copy has to be taken before IA_SetValue, as it is the state the abort goes back to.
    InstAttr *before = IA_Copy(value);
    const double d = 2.5;
    ASSERT_TRUE(IA_SetValue(value, &d));
    ASSERT_TRUE(AoSession_LogTransaction(&session_, value, before, TRANSACTION_MODIFIED));
    ASSERT_TRUE(AE_RemoveInstElem(element_, removed));
    // A removal has no new object, so the first place is null and the removed instance stands in
    // the second.
    ASSERT_TRUE(AoSession_LogTransaction(&session_, nullptr, removed, TRANSACTION_REMOVED));
    ASSERT_TRUE(pooled(created));
    ASSERT_FALSE(pooled(removed));

    // Undone backwards: the removed instance returns, then the value of the new instance is reset,
    // and last the new instance leaves the pool.
    EXPECT_TRUE(AoSession_AbortTransaction(&session_));
    EXPECT_FALSE(pooled(created));
    EXPECT_TRUE(pooled(removed));
    EXPECT_TRUE(IE_IsStored(removed));
    releaseRef(before);
    releaseRef(value);
    releaseRef(created);
    releaseRef(removed);
}

TEST_F(TransactionLog, AbortOfARenamedInstanceAttributeBringsTheOldNameBack)
{
    InstElem *instance = stored(1, "one");
    InstAttr *attribute = IE_GetInstAttrByName(instance, "Value", 0);
    ASSERT_NE(attribute, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(&session_));
    InstAttr *copy = IA_Copy(attribute);
    ASSERT_TRUE(IA_SetName(attribute, "Renamed"));
    ASSERT_TRUE(AoSession_LogTransaction(&session_, attribute, copy, TRANSACTION_MODIFIED));
    // The copy can be released straight after logging, because the entry holds its own reference.
    releaseRef(copy);

    EXPECT_TRUE(AoSession_AbortTransaction(&session_));
    InstAttr *renamed = IE_GetInstAttrByName(instance, "Renamed", 0);
    InstAttr *old = IE_GetInstAttrByName(instance, "Value", 0);
    // Both names are looked up, so an attribute added under the old name beside the renamed one
    // would be noticed.
    EXPECT_EQ(renamed, nullptr);
    EXPECT_NE(old, nullptr);
    EXPECT_TRUE(IE_IsStored(instance));
    releaseRef(old);
    releaseRef(renamed);
    releaseRef(attribute);
    releaseRef(instance);
}

// Rights, initial rights, security level and the initial-right marks of an
// element come back from the saved copy.
TEST_F(TransactionLog, AbortRestoresTheSecuritySettingsOfAnElement)
{
    ApplAttr *refAttr = attribute(element_, "Parent", nullptr, DT_LONGLONG);
    ApplRef *ref = AR_Create("Parent", "Test");
    ASSERT_TRUE(AA_SetReference(refAttr, ref));
    // The test keeps its pointer to the list, because the first change appends to that list
    // directly and not through the element.
    AccessControlList *list = ACL_Create();
    add_keycode(list, 11);
    ASSERT_TRUE(AE_SetAccessControlList(element_, list));
    ASSERT_TRUE(AE_SetSecurityLevel(element_, 1));

    ASSERT_TRUE(AoSession_StartTransaction(&session_));
    // Each change is paired with the op it is logged under, so the abort has to pick the matching
    // setting from the copy.
    const std::pair<int32_t, std::function<void()>> changes[] = {
        {TRANSACTION_ACL, [&] { add_keycode(list, 22); }},
        {TRANSACTION_INITIAL_RIGHTS,
         [&] { ASSERT_TRUE(InitialRightSequenceUpdate(AE_GetInitialRights(element_), 5, 0, 3, 0, 0)); }},
        {TRANSACTION_SECURITY_LEVEL, [&] { ASSERT_TRUE(AE_SetSecurityLevel(element_, 7)); }},
        {TRANSACTION_INITIAL_RIGHT_REF, [&] { ASSERT_TRUE(AR_SetUseForInitialRights(ref, TRUE)); }},
    };
    for (const auto &[op, change] : changes) {
        // A copy leaves the security level behind: the operation that
        // changes it saves it in the copy.
        ApplElem *copy = AE_Copy(element_);
        ASSERT_NE(copy, nullptr);
        AE_SetSecurityLevel(copy, AE_GetSecurityLevel(element_));
        // Copy, change, log, in this order: each copy shows the element just before its own
        // change. The second copy, for example, already has keycodes 11 and 22, and only the first
        // has 11 alone.
        change();
        ASSERT_TRUE(AoSession_LogTransaction(&session_, element_, copy, op));
        releaseRef(copy);
    }
    // Makes sure the changes took effect, as an abort with nothing to undo would pass the checks
    // below.
    ASSERT_EQ(AE_GetSecurityLevel(element_), 7);

    EXPECT_TRUE(AoSession_AbortTransaction(&session_));
    // The list is asked from the element again and not read through the old pointer, since the
    // element's current rights are what counts.
    AccessControlList *now = AE_GetAccessControlList(element_);
    EXPECT_EQ(keycodes_of(now), std::vector<int32_t>{11});
    releaseRef(now);
    EXPECT_EQ(AE_GetInitialRights(element_)->count, 0);
    EXPECT_EQ(AE_GetSecurityLevel(element_), 1);
    EXPECT_FALSE(AR_UseForInitialRights(ref));
    releaseRef(list);
    releaseRef(ref);
}

// An enumeration's added and renamed items and its name come back; an added
// enumeration leaves the environment, a removed one comes back.
TEST_F(TransactionLog, AbortRestoresEnumerations)
{
    session_.env = ENV_Create("Env", nullptr);
    ASSERT_NE(session_.env, nullptr);
    EnumDef *kinds = ED_Create("kinds");
    ASSERT_TRUE(ED_AddItemValue(kinds, "a", 0));
    ASSERT_TRUE(ED_AddItemValue(kinds, "b", 1));
    ASSERT_TRUE(ENV_AddEnumDef(session_.env, kinds));
    EnumDef *gone = ED_Create("gone");
    ASSERT_TRUE(ENV_AddEnumDef(session_.env, gone));

    ASSERT_TRUE(AoSession_StartTransaction(&session_));
    // The order matters. Items a, b become a, b, c, then x, b, c, then x, a, c: b can only take
    // the name a once the first item has given it up. Going back last entry first frees the name
    // again before x returns to a.
    const std::function<void()> changes[] = {
        [&] { ASSERT_TRUE(ED_AddItem(kinds, "c")); },
        [&] { ASSERT_TRUE(ED_RenameItem(kinds, "a", "x")); },
        [&] { ASSERT_TRUE(ED_RenameItem(kinds, "b", "a")); },
        [&] { ASSERT_TRUE(ED_SetName(kinds, "sorts")); },
    };
    for (const auto &change : changes) {
        // A fresh copy for each step, since one copy from the beginning would not describe the
        // states in between.
        EnumDef *copy = ED_Copy(kinds);
        change();
        ASSERT_TRUE(AoSession_LogTransaction(&session_, kinds, copy, TRANSACTION_MODIFIED));
        releaseRef(copy);
    }
    EnumDef *added = ED_Create("added");
    ASSERT_TRUE(ENV_AddEnumDef(session_.env, added));
    ASSERT_TRUE(AoSession_LogTransaction(&session_, added, nullptr, TRANSACTION_CREATED));
    ASSERT_TRUE(ENV_RemoveEnumDef(session_.env, "gone"));
    ASSERT_TRUE(AoSession_LogTransaction(&session_, nullptr, gone, TRANSACTION_REMOVED));

    EXPECT_TRUE(AoSession_AbortTransaction(&session_));
    EXPECT_EQ(take(ED_GetName(kinds, FALSE)), "kinds");
    // Two items again: c is gone, and a and b have their values 0 and 1 back under their first
    // names.
    EXPECT_EQ(ED_GetCount(kinds), 2);
    EXPECT_EQ(ED_GetItem(kinds, "a"), 0);
    EXPECT_EQ(ED_GetItem(kinds, "b"), 1);
    EnumDef *stillAdded = ENV_GetEnumDef(session_.env, "added");
    EnumDef *back = ENV_GetEnumDef(session_.env, "gone");
    EXPECT_EQ(stillAdded, nullptr);
    // Compares pointers: the very object that was removed must return, not a new one of the same
    // name.
    EXPECT_EQ(back, gone);
    releaseRef(back);
    releaseRef(stillAdded);
    releaseRef(added);
    releaseRef(gone);
    releaseRef(kinds);
}

TEST_F(TransactionLog, AbortRestoresAChangedRelation)
{
    ApplAttr *refAttr = attribute(element_, "Parent", nullptr, DT_LONGLONG);
    ApplRef *ref = AR_Create("Parent", "Test");
    ASSERT_TRUE(AA_SetReference(refAttr, ref));
    ASSERT_TRUE(AR_SetRelationType(ref, 1));
    ASSERT_TRUE(AR_SetRelationship(ref, 2));
    const RelationRange range{0, 1};
    ASSERT_TRUE(AR_SetRelationRange(ref, &range));

    ASSERT_TRUE(AoSession_StartTransaction(&session_));
    // One copy covers the four changes that follow, so a single entry must bring back range,
    // relationship, name and inverse name together.
    ApplRef *copy = AR_Copy(ref);
    ASSERT_NE(copy, nullptr);
    const RelationRange many{1, 0xFFFF};
    ASSERT_TRUE(AR_SetRelationRange(ref, &many));
    ASSERT_TRUE(AR_SetRelationship(ref, 3));
    ASSERT_TRUE(AR_SetName(ref, "Renamed"));
    ASSERT_TRUE(AR_SetInvName(ref, "Children"));
    ASSERT_TRUE(AoSession_LogTransaction(&session_, ref, copy, TRANSACTION_MODIFIED));
    releaseRef(copy);

    EXPECT_TRUE(AoSession_AbortTransaction(&session_));
    EXPECT_EQ(take(AR_GetName(ref, FALSE)), "Parent");
    // No inverse name was set before the copy, so restoring means clearing it and not only
    // replacing one text by another.
    EXPECT_EQ(AR_GetInvName(ref), nullptr);
    EXPECT_EQ(AR_GetRelationship(ref), 2);
    const RelationRange *now = AR_GetRelationRange(ref);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->minimum, 0);
    EXPECT_EQ(now->maximum, 1);
    releaseRef(ref);
}

// A step that cannot be undone does not stop the walk, and the abort says
// that it failed.
TEST_F(TransactionLog, AFailedStepFailsTheAbortAndTheWalkGoesOn)
{
    ASSERT_TRUE(AE_SetSecurityLevel(element_, 1));
    ASSERT_TRUE(AoSession_StartTransaction(&session_));
    ApplElem *copy = AE_Copy(element_);
    // The copy does not carry the level over, so the level to return to, 1, is set by hand before
    // the element goes to 4.
    AE_SetSecurityLevel(copy, 1);
    ASSERT_TRUE(AE_SetSecurityLevel(element_, 4));
    ASSERT_TRUE(AoSession_LogTransaction(&session_, element_, copy, TRANSACTION_SECURITY_LEVEL));
    releaseRef(copy);
    // An attribute of no element: its creation cannot be taken back.
    ApplAttr *loose = AA_Create("Loose", nullptr);
    // The log accepts this entry because attributes are a kind it can undo; that this one belongs
    // to no element shows only during the abort.
    ASSERT_TRUE(AoSession_LogTransaction(&session_, loose, nullptr, TRANSACTION_CREATED));
    releaseRef(loose);

    ERR_Reset();
    // The loose attribute was logged last and is therefore undone first, so the failure comes
    // before the security level has its turn.
    EXPECT_FALSE(AoSession_AbortTransaction(&session_));
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_EQ(AE_GetSecurityLevel(element_), 1) << "the earlier entry was undone all the same";
    EXPECT_EQ(session_.log, nullptr) << "the transaction is closed";
}

}  // namespace

}  // namespace transaction_test
