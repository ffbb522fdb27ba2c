// Running out of memory in a session's transaction log and its context, one
// allocation at a time: a call gives its full result, or its failure value
// with a report, and leaves the log and the service's variables as they
// were.
#include "kernel/alloc_failure/allocation_walk.h"

#include "internal/session.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_asamc.h"
#include "ivrel_enum_def.h"
#include "ivrel_error.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_service.h"
#include "support/test_support.h"
#include "varnek_name_iterator.h"
#include "varnek_session_context.h"
#include "varnek_transaction.h"

#include <gtest/gtest.h>

#include <string>

namespace alloc_failure_varnek_transaction_test {

namespace {

using namespace ivtest::alloc_walk;

// Makes a bare session on the stack, without a factory or an environment. Value initialisation
// leaves fields such as log empty, and the header gets the type tag and one reference by hand.
// Each test fills in only what its calls need.
AoSession session_record()
{
    AoSession session{};
    session.header.ObjType = OBJ_API_AOSESSION;
    session.header.refCount = 1;
    return session;
}

TEST(VarnekTransactionAllocationFailure, TransactionLog)
{
    // Made once and shared by all rounds, so it is released only after the walk; the instance and
    // the enumeration are made anew in each round.
    ApplElem *element = AE_Create("Test", nullptr);
    walk([&](int64_t n) {
        AoSession session = session_record();
        // Without a log the later steps have nothing to work on, so a refused start ends the
        // round. The return leaves only the lambda, and the walk can go on.
        if (!with_failure_at(n, [&] { return AoSession_StartTransaction(&session); })) {
            expect_reported();
            EXPECT_EQ(session.log, nullptr);
            return;
        }
        InstElem *instance = IE_Create(element);
        ASSERT_NE(instance, nullptr);
        ASSERT_TRUE(AE_AddInstElem(element, instance, TRUE));
        if (with_failure_at(
                n, [&] { return AoSession_LogTransaction(&session, instance, nullptr, TRANSACTION_CREATED); })) {
            EXPECT_EQ(session.log->count, 1);
        } else {
            expect_reported();
            EXPECT_EQ(session.log->count, 0);
        }
        // The copy is taken while the enumeration holds only "a" and is logged as the earlier
        // state. By then the enumeration itself holds "c" and "b", so the abort has both an added
        // item and a renamed one to undo.
        EnumDef *enumeration = ED_Create("kinds");
        ED_AddItem(enumeration, "a");
        EnumDef *copy = ED_Copy(enumeration);
        ED_AddItem(enumeration, "b");
        ED_RenameItem(enumeration, "a", "c");
        AoSession_LogTransaction(&session, enumeration, copy, TRANSACTION_MODIFIED);
        // The test drops its reference before the abort, so the log cannot rely on the caller to
        // keep the copy alive.
        releaseRef(copy);
        // A failed undo step makes the abort false; either way the
        // transaction is closed.
        const ivbool aborted = with_failure_at(n, [&] { return AoSession_AbortTransaction(&session); });
        if (!aborted)
            expect_reported();
        EXPECT_EQ(session.log, nullptr);
        // Only a complete undo promises the old content: two items become one again, and "a" is
        // back at 0 in place of "c".
        if (aborted) {
            EXPECT_EQ(ED_GetCount(enumeration), 1);
            EXPECT_EQ(ED_GetItem(enumeration, "a"), 0);
        }
        releaseRef(enumeration);
        releaseRef(instance);
    });
    releaseRef(element);
}

TEST(VarnekTransactionAllocationFailure, SessionContext)
{
    ivtest::TempDir dir("varnek-context-walk");
    const std::string catalog = (dir / "catalog.ini").string();
    ivtest::write_file(catalog, "[IVREL]\n");
    AsamC *root = AC_Create(catalog.c_str());
    Service *service = SRV_Create("svc", root);
    // These two variables are what "*" must find in each round, so every step below has to leave
    // exactly these two behind.
    ASSERT_TRUE(SRV_SetInfo(service, "COLOR", "blue"));
    ASSERT_TRUE(SRV_SetInfo(service, "SHAPE", "round"));
    AoSession session = session_record();
    session.service = service;
    session.root = root;
    walk([&](int64_t n) {
        NameValueIterator *values = with_failure_at(n, [&] { return AoSession_GetContext(&session, "*"); });
        if (values)
            EXPECT_EQ(NameValueIterator_GetCount(values), 2);
        else
            expect_reported();
        releaseRef(values);

        NameIterator *names = with_failure_at(n, [&] { return AoSession_ListContext(&session, "*"); });
        if (names)
            EXPECT_EQ(NameIterator_GetCount(names), 2);
        else
            expect_reported();
        releaseRef(names);

        NameValue *one = with_failure_at(n, [&] { return AoSession_GetContextByName(&session, "color"); });
        if (!one)
            expect_reported();
        // Writes the variable back as it was just read, so success changes nothing for the next
        // round.
        if (one && with_failure_at(n, [&] { return AoSession_SetContext(&session, one); }) == FALSE)
            expect_reported();
        releaseRef(one);

        if (!with_failure_at(n, [&] { return AoSession_SetContextString(&session, "SIZE", "big"); })) {
            expect_reported();
        } else if (!with_failure_at(n, [&] { return AoSession_RemoveContext(&session, "SIZE"); })) {
            expect_reported();
            // The failed removal left SIZE set. It is removed here unarmed, or the next round
            // would count three variables instead of two.
            SRV_RemoveInfo(service, "SIZE");
        }
    });
    releaseRef(service);
    releaseRef(root);
}

}  // namespace

}  // namespace alloc_failure_varnek_transaction_test
