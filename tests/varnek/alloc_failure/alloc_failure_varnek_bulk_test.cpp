// Running out of memory while the element access inserts, updates and
// deletes instances in bulk, one allocation at a time: each call does its
// work or fails with a report, a failed call leaves the pool and the
// session's log as they were before it, and everything a step got is given
// back (the sanitizer build's leak check sees no leak).
#include "kernel/alloc_failure/allocation_walk.h"

#include "model/application/appl_elem.h"
#include "internal/appl_elem_access.h"
#include "model/environment/environment.h"
#include "internal/session.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_env.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_stream.h"
#include "support/test_support.h"
#include "varnek_appl_elem_access.h"
#include "varnek_ods_records.h"
#include "varnek_query_records.h"
#include "varnek_transaction.h"
#include "varnek_ts_union_seq.h"
#include "varnek_ts_value.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace alloc_failure_varnek_bulk_test {

namespace {

using namespace ivtest::alloc_walk;

// The fixture is built once for a test and shared by all rounds of its walk. A round therefore has
// to leave the pool with the one stored instance it started with.
class VarnekBulkAllocation : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        // The instance cache setting is global, so the value found here is kept and put back in
        // TearDown; otherwise later tests would run with it switched on.
        cached_ = GetInstanceCache();
        SetInstanceCache(TRUE);
        ids_ = BA_Create("id");
        names_ = BA_Create("name");
        environment_ = ENV_Create("Env", nullptr);
        ASSERT_NE(environment_, nullptr);
        element_ = AE_Create("Test", nullptr);
        // The null needs its cast: the entries of a braced list must all have the same tuple type,
        // and a bare nullptr would give the third one another.
        for (auto [name, base, type] : {std::tuple{"Id", ids_, DT_LONGLONG}, std::tuple{"Name", names_, DT_STRING},
                                        std::tuple{"Count", static_cast<BaseAttr *>(nullptr), DT_LONG}}) {
            ApplAttr *a = AA_Create(name, base);
            AA_SetDataType(a, type);
            AE_AddAttribute(element_, a, TRUE);
            // The element holds the attribute from here on, so the reference from AA_Create is
            // given back.
            releaseRef(a);
        }
        ASSERT_TRUE(ENV_AddApplElem(environment_, element_));
        // There is no driver to load instances from, so the element is marked as loaded by hand.
        element_->flags |= ivrel::kAeAllLoaded | ivrel::kAeLoaded;
        // One stored instance to update.  Without a driver new instances
        // draw no ids: the insert gives them theirs.
        InstElem *stored = AE_CreateInstElem(element_);
        ASSERT_NE(stored, nullptr);
        IE_SetId(stored, T_LONGLONG{5, 0});
        IE_SetName(stored, "stored");
        IE_SetStored(stored, TRUE);
        ASSERT_TRUE(AE_AddInstElem(element_, stored, TRUE));
        releaseRef(stored);
        DetachObject(element_);
        DetachObject(environment_);
    }
    void TearDown() override
    {
        releaseRef(element_);
        ENV_Delete(environment_);
        releaseRef(names_);
        releaseRef(ids_);
        SetInstanceCache(cached_);
    }

    // Read without allocating (inside the walk's calls).
    int32_t pooled_now() { return element_->pool ? COL_GetCount(element_->pool) : 0; }

    // Goes through AE_GetPool and gives its reference back, so unlike pooled_now it is kept for
    // the checks outside the walked calls. No pool counts as 0.
    int32_t pool_count()
    {
        Collection *pool = AE_GetPool(element_);
        const int32_t count = pool ? COL_GetCount(pool) : 0;
        if (pool)
            releaseRef(pool);
        return count;
    }

    // Columns of the element, built outside the walk's failures.
    class Columns {
    public:
        // Only the two pointers are kept, and all columns share them. The caller's aid and unit
        // must therefore live as long as this object.
        Columns(T_LONGLONG *aid, T_LONGLONG *unit) : aid_(aid), unit_(unit) {}
        ~Columns()
        {
            for (TS_ValueSeq *v : values_)
                TS_ValueSeq_Delete(v);
        }
        // Adds one column with a row for each entry of values. An entry points to the number, or
        // is the text itself for DT_STRING, and type tells how it is read. The type is set before
        // the array is made, and the elements are filled before MakeValue.
        void add(const char *name, int32_t type, const std::vector<const void *> &values)
        {
            TS_UnionSeq *u = TS_UnionSeq_Create();
            TS_UnionSeq_SetDataType(u, type);
            TS_UnionSeq_CreateArray(u, static_cast<int32_t>(values.size()));
            for (size_t i = 0; i < values.size(); ++i)
                TS_UnionSeq_SetArrayElement(u, static_cast<int32_t>(i), values[i]);
            TS_UnionSeq_MakeValue(u);
            TS_ValueSeq *v = TS_ValueSeq_Create();
            TS_ValueSeq_SetUnion(v, u);
            // The value sequence has what it needs by now, so the union goes at once and the
            // destructor has only the value sequences to delete.
            TS_UnionSeq_Delete(u);
            values_.push_back(v);
            // The text is not copied: the record points to the caller's characters, which must
            // outlive this object. The callers here pass literals.
            names_.push_back(AIDName{aid_, const_cast<char *>(name)});
        }
        // The records point into names_, and a later add may move that vector, so they are built
        // anew here and not in add. Call it after the last add: the result is good until the next
        // add or get, or until the object goes. Three added columns give three records, paired by
        // index with their values.
        const AIDNameValueSeqUnitIdSequence *get()
        {
            records_.clear();
            for (size_t i = 0; i < values_.size(); ++i)
                records_.push_back(AIDNameValueSeqUnitId{&names_[i], unit_, values_[i]});
            sequence_ = {static_cast<int32_t>(records_.size()), records_.data()};
            return &sequence_;
        }

    private:
        T_LONGLONG *aid_;
        T_LONGLONG *unit_;
        std::vector<TS_ValueSeq *> values_;
        std::vector<AIDName> names_;
        std::vector<AIDNameValueSeqUnitId> records_;
        AIDNameValueSeqUnitIdSequence sequence_{};
    };

    ivbool cached_ = FALSE;
    BaseAttr *ids_ = nullptr;
    BaseAttr *names_ = nullptr;
    Environment *environment_ = nullptr;
    ApplElem *element_ = nullptr;
};

TEST_F(VarnekBulkAllocation, InsertUpdateAndDelete)
{
    walk([&](int64_t n) {
        // A session record, never given back to 0, with an open transaction.
        AoSession session{};
        session.header.ObjType = OBJ_API_AOSESSION;
        session.header.refCount = 1000;
        session.flags = kSessionLoggedIn;
        ASSERT_TRUE(AoSession_StartTransaction_I(&session));
        ApplElemAccess *access = ApplElemAccess_Create(environment_);
        ASSERT_NE(access, nullptr);
        ASSERT_TRUE(ApplElemAccess_SetSession(access, &session));

        T_LONGLONG aid{static_cast<uint32_t>(AE_GetId(element_)), 0};
        T_LONGLONG unit{0, 0};
        const T_LONGLONG newIds[] = {{10, 0}, {11, 0}};
        const int32_t counts[] = {1, 2};
        Columns inserted(&aid, &unit);
        // The ids 10 and 11 are given by the caller, and both differ from the stored instance's 5.
        inserted.add("Id", DT_LONGLONG, {&newIds[0], &newIds[1]});
        inserted.add("Name", DT_STRING, {"a", "b"});
        inserted.add("Count", DT_LONG, {&counts[0], &counts[1]});
        const T_LONGLONG storedId{5, 0};
        const int32_t seven = 7;
        Columns updated(&aid, &unit);
        // The row with id 5 addresses the stored instance. "Extra" is not among the element's
        // attributes Id, Name and Count, so the update also has to cope with a column that has no
        // application attribute.
        updated.add("Id", DT_LONGLONG, {&storedId});
        updated.add("Count", DT_LONG, {&seven});
        updated.add("Extra", DT_STRING, {"more"});
        LongLongStream *removed = LongLongStreamCreate(1);
        removed->stream[0] = newIds[0];

        const AIDNameValueSeqUnitIdSequence *toInsert = inserted.get();
        const AIDNameValueSeqUnitIdSequence *toUpdate = updated.get();
        ElemIdSequence *ids = nullptr;
        // Log length and pool size as they were before the call that is running. They are taken
        // anew before each of the three calls, because a failure must undo only that call and not
        // the ones that succeeded before it.
        int32_t mark = 0;
        int32_t pooled = 0;
        const bool done = with_failure_at(n, [&] {
            mark = session.log->count;
            pooled = pooled_now();
            if (!(ids = ApplElemAccess_InsertInstances(access, toInsert)))
                return false;
            // The insert has succeeded here: the pool holds 1 + 2 = 3 instances, and a failing
            // update or delete has to leave it at 3.
            mark = session.log->count;
            pooled = pooled_now();
            if (!ApplElemAccess_UpdateInstances(access, toUpdate))
                return false;
            mark = session.log->count;
            pooled = pooled_now();
            return ApplElemAccess_DeleteInstances(access, &aid, removed) != FALSE;
        });
        if (!done) {
            expect_reported();
            EXPECT_EQ(session.log->count, mark) << "the failed call took back what it logged";
            EXPECT_EQ(pool_count(), pooled);
        } else {
            ASSERT_EQ(ids->count, 2);
            // The ids come back in the order of the rows, so the second is 11.
            EXPECT_EQ(ids->sequence[1].iid->low, 11u);
            // One stored and two inserted, less the deleted 10.
            EXPECT_EQ(pool_count(), 2);
        }
        ElemIdSequenceDelete(ids);
        LongLongStreamDelete(removed);
        // Runs after failures too, since calls that succeeded earlier are still in the log. After
        // a full round the deletion of 10 and both inserts are undone, which brings the pool from
        // 2 back to 1.
        AoSession_AbortTransaction(&session);
        EXPECT_EQ(pool_count(), 1) << "the abort leaves the stored instance alone";
        // The session is a local of this round, so the access lets go of it before it is deleted
        // itself.
        ApplElemAccess_SetSession(access, nullptr);
        ApplElemAccess_Delete(access);
    });
}

// Rows of plain values, all defined, become instances that keep their
// values in their own records and draw their ids before they are made:
// running out of memory at any step fails the call with a report and
// leaves the pool and the log as they were.
TEST_F(VarnekBulkAllocation, InsertOfPlainRows)
{
    // Ids from the element's own counter, without a store to search.
    environment_->loadNextId = 2;
    // Set once ahead of the walk, so it holds for all rounds.
    AE_SetVirtual(element_, TRUE);
    walk([&](int64_t n) {
        AoSession session{};
        session.header.ObjType = OBJ_API_AOSESSION;
        session.header.refCount = 1000;
        session.flags = kSessionLoggedIn;
        ASSERT_TRUE(AoSession_StartTransaction_I(&session));
        ApplElemAccess *access = ApplElemAccess_Create(environment_);
        ASSERT_NE(access, nullptr);
        ASSERT_TRUE(ApplElemAccess_SetSession(access, &session));

        T_LONGLONG aid{static_cast<uint32_t>(AE_GetId(element_)), 0};
        T_LONGLONG unit{0, 0};
        const int32_t counts[] = {1, 2};
        // There is no "Id" column this time, so the insert has to draw the ids itself.
        Columns plain(&aid, &unit);
        plain.add("Name", DT_STRING, {"a", "b"});
        plain.add("Count", DT_LONG, {&counts[0], &counts[1]});
        const AIDNameValueSeqUnitIdSequence *toInsert = plain.get();
        ElemIdSequence *ids = nullptr;
        // With a single call under test, the marks can be taken once before it and stay constant.
        const int32_t mark = session.log->count;
        const int32_t pooled = pooled_now();
        const bool done = with_failure_at(n, [&] { return (ids = ApplElemAccess_InsertInstances(access, toInsert)); });
        if (!done) {
            expect_reported();
            EXPECT_EQ(session.log->count, mark) << "the failed call took back what it logged";
            EXPECT_EQ(pool_count(), pooled);
        } else {
            ASSERT_EQ(ids->count, 2);
            // The first id is not pinned to a number, since earlier rounds may have drawn from the
            // same counter. It must not be 0, and the second must follow it directly.
            EXPECT_NE(ids->sequence[0].iid->low, 0u) << "drawn from the element's counter";
            EXPECT_EQ(ids->sequence[1].iid->low, ids->sequence[0].iid->low + 1);
            // The stored instance and the two new ones; the abort below takes the new ones out
            // again.
            EXPECT_EQ(pool_count(), 3);
        }
        ElemIdSequenceDelete(ids);
        AoSession_AbortTransaction(&session);
        EXPECT_EQ(pool_count(), 1);
        ApplElemAccess_SetSession(access, nullptr);
        ApplElemAccess_Delete(access);
    });
}

}  // namespace

}  // namespace alloc_failure_varnek_bulk_test
