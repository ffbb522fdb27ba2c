// Running out of memory while ApplElemAccess lists and changes the instances
// related to an instance (a many-to-many relation of tags and tests, both
// sides held in memory), and while a relation instance sequence is made and
// copied: each call either does its work or fails with a report, a failed
// change leaves the relation as it was, and everything a step got is given
// back (the sanitizer build's leak check sees no leak).
#include "kernel/alloc_failure/allocation_walk.h"

#include "model/application/appl_elem.h"
#include "internal/appl_elem_access.h"
#include "internal/session.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_env.h"
#include "ivrel_env_link.h"
#include "ivrel_env_lookup.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "support/test_support.h"
#include "varnek_appl_elem_access.h"
#include "varnek_relation_instance_seq.h"
#include "varnek_transaction.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace alloc_failure_varnek_rel_inst_test {

namespace {

using namespace ivtest::alloc_walk;

// What relating one more instance may ask for, at most: the related
// instance's back reference read (its value described, not copied) and
// written anew.  The log keeps its saved ids and entry in blocks of its own
// rather than a copy of the attribute, and the call's own sets and lists of
// ids are single blocks: a copy, a node or a list per id would show here.
constexpr int64_t kAllocationsPerRelatedId = 2;

T_LONGLONG id_of(uint64_t id) { return T_LONGLONG{static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32)}; }

class VarnekRelInstAllocation : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        cached_ = GetInstanceCache();
        SetInstanceCache(TRUE);
        ids_ = BA_Create("id");
        names_ = BA_Create("name");
        environment_ = ENV_Create("Env", nullptr);
        ASSERT_NE(environment_, nullptr);
        tags_ = element("Tag", "Tests", "Test", "Tags");
        tests_ = element("Test", "Tags", "Tag", "Tests");
        ASSERT_TRUE(ENV_AddApplElem(environment_, tags_));
        ASSERT_TRUE(ENV_AddApplElem(environment_, tests_));
        ASSERT_TRUE(ENV_LinkApplElems(environment_));
        // Tag 1 is related to test 1; test 2 to nothing.
        instance(tags_, 1, "Tests", {1});
        instance(tests_, 1, "Tags", {1});
        instance(tests_, 2, "Tags", {});
        DetachObject(tags_);
        DetachObject(tests_);
        DetachObject(environment_);
        session_ = varnek::AoSessions::create();
        ASSERT_NE(session_, nullptr);
        session_->flags |= kSessionIgnoreSecurity;
        ENV_IncreaseRef(environment_);
        session_->env = environment_;
        access_ = ApplElemAccess_Create(environment_);
        ASSERT_TRUE(access_ && ApplElemAccess_SetSession(access_, session_));
        ERR_Reset();
    }
    void TearDown() override
    {
        ApplElemAccess_Delete(access_);
        AoSession_Delete(session_);
        releaseRef(tests_);
        releaseRef(tags_);
        ENV_Delete(environment_);
        releaseRef(names_);
        releaseRef(ids_);
        SetInstanceCache(cached_);
    }

    // An element with Id, Name and a reference to many of `target`.
    ApplElem *element(const char *name, const char *refName, const char *target, const char *inverse)
    {
        ApplElem *e = AE_Create(name, nullptr);
        for (auto [attrName, base, type] :
             {std::tuple{"Id", ids_, DT_LONGLONG}, std::tuple{"Name", names_, DT_STRING}}) {
            ApplAttr *a = AA_Create(attrName, base);
            AA_SetDataType(a, type);
            AE_AddAttribute(e, a, TRUE);
            releaseRef(a);
        }
        ApplAttr *a = AA_Create(refName, nullptr);
        AA_SetDataType(a, DS_LONGLONG);
        ApplRef *ref = AR_Create(refName, target);
        AR_SetInvName(ref, inverse);
        const RelationRange range{0, 65535};
        AR_SetRelationRange(ref, &range);
        AA_SetReference(a, ref);
        AE_AddAttribute(e, a, TRUE);
        releaseRef(ref);
        releaseRef(a);
        e->flags |= ivrel::kAeAllLoaded | ivrel::kAeLoaded;
        return e;
    }

    void instance(ApplElem *element, uint64_t id, const char *refName, const std::vector<uint64_t> &related)
    {
        InstElem *made = AE_CreateInstElem(element);
        ASSERT_NE(made, nullptr);
        IE_SetId(made, id_of(id));
        IE_SetName(made, ("i" + std::to_string(id)).c_str());
        InstAttr *list = IE_GetInstAttrByName(made, refName, 0);
        ASSERT_NE(list, nullptr);
        std::vector<T_LONGLONG> values;
        for (uint64_t r : related)
            values.push_back(id_of(r));
        IA_SetLength(list, static_cast<int32_t>(values.size()));
        IA_SetValue(list, values.empty() ? nullptr : values.data());
        releaseRef(list);
        IE_SetStored(made, TRUE);
        ASSERT_TRUE(AE_AddInstElem(element, made, TRUE));
        releaseRef(made);
    }

    std::vector<uint64_t> related(uint64_t aid, uint64_t iid, const char *relName)
    {
        T_LONGLONG a = id_of(aid), i = id_of(iid);
        ElemId elem{&a, &i};
        LongLongStream *ids = ApplElemAccess_GetRelInst(access_, &elem, relName);
        std::vector<uint64_t> out;
        for (int32_t k = 0; ids && k < ids->count; ++k)
            out.push_back((static_cast<uint64_t>(ids->stream[k].high) << 32) | ids->stream[k].low);
        LongLongStreamDelete(ids);
        return out;
    }

    ivbool cached_ = FALSE;
    BaseAttr *ids_ = nullptr;
    BaseAttr *names_ = nullptr;
    Environment *environment_ = nullptr;
    ApplElem *tags_ = nullptr;
    ApplElem *tests_ = nullptr;
    AoSession *session_ = nullptr;
    ApplElemAccess *access_ = nullptr;
};

TEST_F(VarnekRelInstAllocation, ListSetAddAndRemoveRelatedInstances)
{
    const uint64_t tagId = static_cast<uint64_t>(AE_GetId(tags_));
    walk([&](int64_t n) {
        T_LONGLONG aid = id_of(tagId), iid = id_of(1);
        ElemId elem{&aid, &iid};
        LongLongStream *got = nullptr;
        LongLongStream *ids = LongLongStreamCreate(2);
        ASSERT_NE(ids, nullptr);
        ids->stream[0] = id_of(2);
        ids->stream[1] = id_of(1);
        ASSERT_TRUE(AoSession_StartTransaction(session_));
        const bool done = with_failure_at(n, [&] {
            return (got = ApplElemAccess_GetRelInst(access_, &elem, "Tests")) &&
                   ApplElemAccess_SetRelInst(access_, &elem, "Tests", ids, 2) &&
                   ApplElemAccess_SetRelInst(access_, &elem, "Tests", ids, 3) &&
                   ApplElemAccess_SetRelInst(access_, &elem, "Tests", ids, 1);
        });
        if (!done) {
            expect_reported();
        } else {
            EXPECT_EQ(got->count, 1);
            EXPECT_EQ(related(tagId, 1, "Tests"), (std::vector<uint64_t>{2, 1}));
        }
        LongLongStreamDelete(got);
        LongLongStreamDelete(ids);
        EXPECT_TRUE(AoSession_AbortTransaction(session_)) << "allocation " << n;
        // The relation as it was, whatever failed where.
        EXPECT_EQ(related(tagId, 1, "Tests"), (std::vector<uint64_t>{1}));
    });
}

// Relating more instances costs a bounded number of allocations for each:
// what the related instance's back reference takes, no copy for the log
// and no node or list of the call's own per id.  UPDATE from the tag's one
// test to 32 and to 96 new tests, aborted each time.
TEST_F(VarnekRelInstAllocation, AnUpdateCostsABoundedNumberOfAllocationsPerId)
{
    for (uint64_t id = 3; id < 3 + 96; ++id)
        instance(tests_, id, "Tags", {});
    const uint64_t tagId = static_cast<uint64_t>(AE_GetId(tags_));
    auto allocations_of_update = [&](int32_t count) {
        T_LONGLONG aid = id_of(tagId), iid = id_of(1);
        ElemId elem{&aid, &iid};
        LongLongStream *ids = LongLongStreamCreate(count);
        EXPECT_NE(ids, nullptr);
        for (int32_t i = 0; ids && i < count; ++i)
            ids->stream[i] = id_of(3 + static_cast<uint64_t>(i));
        EXPECT_TRUE(AoSession_StartTransaction(session_));
        const bool done =
            with_failure_at(INT64_MAX, [&] { return ApplElemAccess_SetRelInst(access_, &elem, "Tests", ids, 2); });
        const int64_t made = ivtest::failing::count();
        EXPECT_TRUE(done);
        EXPECT_EQ(related(tagId, 1, "Tests").size(), static_cast<size_t>(count));
        EXPECT_TRUE(AoSession_AbortTransaction(session_));
        LongLongStreamDelete(ids);
        return made;
    };
    // Warm: the first call may make what later calls find.
    allocations_of_update(32);
    const int64_t perId = (allocations_of_update(96) - allocations_of_update(32)) / 64;
    EXPECT_GT(perId, 0);
    EXPECT_LE(perId, kAllocationsPerRelatedId);
    EXPECT_EQ(related(tagId, 1, "Tests"), (std::vector<uint64_t>{1}));
}

TEST_F(VarnekRelInstAllocation, RelationInstanceSequenceMadeAndCopied)
{
    walk([&](int64_t n) {
        ApplicationRelationInstanceElementSeq *seq = nullptr, *copy = nullptr;
        const bool done = with_failure_at(n, [&] {
            return (seq = ApplicationRelationInstanceElementSeq_Create()) &&
                   (copy = ApplicationRelationInstanceElementSeq_Copy(seq));
        });
        if (!done)
            expect_reported();
        if (copy)
            ApplicationRelationInstanceElementSeq_Delete(copy);
        if (seq)
            ApplicationRelationInstanceElementSeq_Delete(seq);
    });
}

}  // namespace

}  // namespace alloc_failure_varnek_rel_inst_test
