// Running out of memory while a session commits its transaction through a
// driver that gathers a commit's puts, one allocation at a time: the commit
// either writes every change, or fails with a report and undoes the whole
// log; either way the transaction is closed.
#include "kernel/alloc_failure/allocation_walk.h"
#include "varnek_walk_fixture.h"

#include "internal/session.h"
#include "ivrel_appl_elem.h"
#include "ivrel_collection.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_service.h"
#include "support/driver_test_support.h"
#include "varnek_appl_elem_access.h"
#include "varnek_ods_records.h"
#include "varnek_factory.h"
#include "varnek_session.h"
#include "varnek_transaction.h"
#include "varnek_ts_union_seq.h"
#include "varnek_ts_value.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace alloc_failure_varnek_commit_test {

namespace {

using namespace ivtest::alloc_walk;

bool pooled(ApplElem *element, InstElem *instance)
{
    Collection *pool = AE_GetPool(element);
    const bool in = pool && COL_ObjectIn(pool, instance);
    releaseRef(pool);
    return in;
}

int32_t pool_count(ApplElem *element)
{
    Collection *pool = AE_GetPool(element);
    const int32_t count = pool ? COL_GetCount(pool) : 0;
    releaseRef(pool);
    return count;
}

class VarnekCommitAllocation : public VarnekWalkTest {
protected:
    // A session of the fake driver "Commits", which gathers a commit's
    // puts, and the session's element Test; test is null when any of them
    // cannot be had.
    struct Opened {
        Service *service = nullptr;
        AoFactory *factory = nullptr;
        AoSession *session = nullptr;
        ApplElem *test = nullptr;
    };
    Opened open_commits()
    {
        Opened opened;
        opened.service = fake_service("Commits", nullptr);
        opened.factory = AoFactory_Create(opened.service);
        opened.session = opened.factory ? AoFactory_NewSession(opened.factory, "USER=a,PASSWORD=b") : nullptr;
        if (opened.session && ENV_SetDriverSelection(opened.session->env, 0x2000))
            opened.test = ENV_GetApplElemByName(opened.session->env, "Test");
        return opened;
    }
    static void close(Opened &opened)
    {
        releaseRef(opened.test);
        end_session(opened.session);
        AoFactory_Delete(opened.factory);
        releaseRef(opened.service);
    }
};

TEST_F(VarnekCommitAllocation, NewInstanceAndSecurityLevel)
{
    walk([&](int64_t n) {
        Opened opened = open_commits();
        ASSERT_NE(opened.test, nullptr);
        AoSession *session = opened.session;
        ApplElem *test = opened.test;
        ASSERT_TRUE(AoSession_StartTransaction(session));
        InstElem *made = AE_CreateInstElem(test);
        ASSERT_NE(made, nullptr);
        ASSERT_TRUE(IE_SetId(made, T_LONGLONG{7, 0}));
        IE_SetNew(made, TRUE);
        ASSERT_TRUE(AE_AddInstElem(test, made, TRUE));
        ASSERT_TRUE(AoSession_LogTransaction(session, made, nullptr, TRANSACTION_CREATED));
        ApplElem *copy = AE_Copy(test);
        ASSERT_NE(copy, nullptr);
        ASSERT_TRUE(AE_SetSecurityLevel(test, 3));
        ASSERT_TRUE(AoSession_LogTransaction(session, test, copy, TRANSACTION_SECURITY_LEVEL));
        releaseRef(copy);
        ivtest::drivers::calls().puts.clear();
        // The fake driver takes every put (it names no refused one).
        ivtest::drivers::calls().refusedPut = "(none)";

        const bool committed = with_failure_at(n, [&] { return AoSession_CommitTransaction(session); }) != FALSE;
        EXPECT_EQ(session->log, nullptr);
        if (committed) {
            EXPECT_TRUE(pooled(test, made));
            EXPECT_TRUE(IE_IsStored(made));
            // The instance, the security level and the closing mark.
            EXPECT_EQ(ivtest::drivers::calls().puts.size(), 3u);
        } else {
            char *parameter = ERR_GetLastParameter();
            SCOPED_TRACE(testing::Message()
                         << "last report " << std::hex << ERR_GetLast() << " " << (parameter ? parameter : ""));
            free(parameter);
            expect_reported();
            EXPECT_FALSE(pooled(test, made)) << "the new instance is undone";
        }
        releaseRef(made);
        close(opened);
    });
    ivtest::drivers::calls().refusedPut.clear();
}

// A bulk insert without an open transaction commits its own: running out
// of memory at any step fails the call with a report, the instances undone
// and no transaction left open; otherwise every new instance is written.
TEST_F(VarnekCommitAllocation, BulkInsertInItsOwnTransaction)
{
    walk([&](int64_t n) {
        Opened opened = open_commits();
        ASSERT_NE(opened.test, nullptr);
        AoSession *session = opened.session;
        ApplElem *test = opened.test;
        ApplElemAccess *access = AoSession_GetApplElemAccess(session);
        ASSERT_NE(access, nullptr);
        T_LONGLONG aid{static_cast<uint32_t>(AE_GetId(test)), 0};
        T_LONGLONG unit{0, 0};
        TS_UnionSeq *u = TS_UnionSeq_Create();
        ASSERT_TRUE(u && TS_UnionSeq_SetDataType(u, DT_STRING) && TS_UnionSeq_CreateArray(u, 2) &&
                    TS_UnionSeq_SetArrayElement(u, 0, "a") && TS_UnionSeq_SetArrayElement(u, 1, "b"));
        TS_ValueSeq *values = TS_ValueSeq_Create();
        ASSERT_NE(values, nullptr);
        TS_ValueSeq_SetUnion(values, u);
        TS_UnionSeq_Delete(u);
        AIDName name{&aid, const_cast<char *>("label")};
        AIDNameValueSeqUnitId column{&name, &unit, values};
        const AIDNameValueSeqUnitIdSequence val{1, &column};
        ivtest::drivers::calls().puts.clear();
        ivtest::drivers::calls().refusedPut = "(none)";
        const int32_t pooledBefore = pool_count(test);

        ElemIdSequence *ids = nullptr;
        const bool done = with_failure_at(n, [&] { return (ids = ApplElemAccess_InsertInstances(access, &val)); });
        EXPECT_EQ(session->log, nullptr);
        if (done) {
            ASSERT_EQ(ids->count, 2);
            EXPECT_EQ(pool_count(test), pooledBefore + 2);
            // The two instances and the closing mark.
            EXPECT_EQ(ivtest::drivers::calls().puts.size(), 3u);
        } else {
            expect_reported();
            EXPECT_EQ(pool_count(test), pooledBefore) << "the new instances are undone";
        }
        ElemIdSequenceDelete(ids);
        TS_ValueSeq_Delete(values);
        ApplElemAccess_Delete(access);
        // The close gives back the session's access, which holds the
        // session.
        AoSession_Close(session);
        close(opened);
    });
    ivtest::drivers::calls().refusedPut.clear();
}

}  // namespace

}  // namespace alloc_failure_varnek_commit_test
