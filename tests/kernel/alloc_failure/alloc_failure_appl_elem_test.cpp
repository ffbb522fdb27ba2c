// Running out of memory in application elements and the environment routines
// they use, one allocation at a time: each call runs with its first, second,
// ... allocation failing until it runs with none failing.  A call either does
// all it should or fails with a report and leaves the element as it was;
// everything a step got is given back, so that the sanitizer build's leak
// check sees no leak (and a block refused by a card stays the caller's).
#include "failing_allocator.h"
#include "stream_capture.h"

#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_collection.h"
#include "ivrel_env.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_initial_rights.h"
#include "ivrel_object.h"
#include "ivrel_stream.h"
#include "ivrel_object_list.h"
#include "ivrel_service.h"
#include "ivrel_thread.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

namespace alloc_failure_appl_elem_test {

namespace {

constexpr int64_t kMaxSteps = 20000;

template <typename Call>
decltype(auto) with_failure_at(int64_t n, Call &&call)
{
    ERR_Reset();
    return ivtest::failing::with_failure_at(n, std::forward<Call>(call));
}

void expect_reported()
{
    EXPECT_TRUE(ivtest::failing::hit()) << "failed although no allocation failed";
    EXPECT_TRUE(ERR_isOccured()) << "failed without a report";
}

void walk(const std::function<void(int64_t)> &round)
{
    ThreadStart();
    SysGetUserName();
    for (int64_t n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
        const int64_t failedBefore = ivtest::failing::failures();
        ivtest::expect_quiet([&] { round(n); });
        if (testing::Test::HasFailure() || ivtest::failing::failures() == failedBefore)
            return;
        ASSERT_LT(n, kMaxSteps);
    }
}

using ApplElemAllocationFailure = ivtest::KernelTest;

// An element with two attributes, a successor, initial rights and cards.
ApplElem *furnished()
{
    ApplElem *element = AE_Create("E", nullptr);
    for (const char *name : {"a", "b"}) {
        ApplAttr *attribute = AA_Create(name, nullptr);
        AE_AddAttribute(element, attribute, TRUE);
        releaseRef(attribute);
    }
    AE_SetId(element, 12);
    AE_GetInitialRights(element);
    AE_SetCard(element, "handle", 7, FALSE);
    AE_SetCard(element, "block", reinterpret_cast<intptr_t>(std::malloc(16)), TRUE);
    return element;
}

TEST_F(ApplElemAllocationFailure, CreateAndCopy)
{
    ApplElem *source = furnished();
    walk([&](int64_t n) {
        ApplElem *made = with_failure_at(n, [] { return AE_Create("made", nullptr); });
        if (made)
            EXPECT_STREQ(AE_GetName(made, TRUE), "made");
        else
            expect_reported();
        releaseRef(made);

        ApplElem *copy = with_failure_at(n, [&] { return AE_Copy(source); });
        if (!copy) {
            expect_reported();
            return;
        }
        EXPECT_EQ(AE_GetId(copy), 12);
        EXPECT_EQ(AE_GetApplAttrCount(copy), 2);
        EXPECT_EQ(AE_GetCard(copy, "handle"), 7);
        EXPECT_NE(AE_GetInitialRights(copy), nullptr);
        releaseRef(copy);
    });
    releaseRef(source);
}

// Each change on a fresh element: done, or refused with a report.
TEST_F(ApplElemAllocationFailure, ListsCardsAndRights)
{
    struct Change {
        const char *what;
        std::function<bool(ApplElem *, ApplElem *)> call;        // true: done
        std::function<void(ApplElem *, ApplElem *)> check_done;  // after a done call
    };
    const Change changes[] = {
        {"AddPredecessor", [](ApplElem *e, ApplElem *o) { return AE_AddPredecessor(e, o) != 0; },
         [](ApplElem *e, ApplElem *o) {
             ApplElem *got = AE_GetPredecessor(e, 0);
             EXPECT_EQ(got, o);
             releaseRef(got);
         }},
        {"AddSuccessor", [](ApplElem *e, ApplElem *o) { return AE_AddSuccessor(e, o) != 0; },
         [](ApplElem *e, ApplElem *) {
             ObjectList *list = AE_ListSuccessors(e);
             EXPECT_EQ(ObjectListGetCount(list), 1);
             ObjectListDelete(list);
         }},
        {"AddReference", [](ApplElem *e, ApplElem *o) { return AE_AddReference(e, o) != 0; },
         [](ApplElem *e, ApplElem *) {
             ObjectList *list = AE_ListConnected(e);
             EXPECT_EQ(ObjectListGetCount(list), 1);
             ObjectListDelete(list);
         }},
        {"SetCard", [](ApplElem *e, ApplElem *) { return AE_SetCard(e, "handle", 9, FALSE) != 0; },
         [](ApplElem *e, ApplElem *) { EXPECT_EQ(AE_GetCard(e, "handle"), 9); }},
        {"GetInitialRights", [](ApplElem *e, ApplElem *) { return AE_GetInitialRights(e) != nullptr; },
         [](ApplElem *e, ApplElem *) { EXPECT_EQ(InitialRightSequenceGetCount(AE_GetInitialRights(e)), 0); }},
        {"SetName", [](ApplElem *e, ApplElem *) { return AE_SetName(e, "renamed") != 0; },
         [](ApplElem *e, ApplElem *) { EXPECT_STREQ(AE_GetName(e, TRUE), "renamed"); }},
        {"GetConnected",
         [](ApplElem *e, ApplElem *o) {
             AE_AddSuccessor(e, o);
             Collection *connected = AE_GetConnected(e);
             const bool done = connected && COL_GetCount(connected) == 1;
             releaseRef(connected);
             return done;
         },
         [](ApplElem *, ApplElem *) {}},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.what);
        walk([&](int64_t n) {
            ApplElem *element = AE_Create("E", nullptr);
            ApplElem *other = AE_Create("O", nullptr);
            AE_SetCard(element, "handle", 7, FALSE);
            const bool done = with_failure_at(n, [&] { return change.call(element, other); });
            if (done)
                change.check_done(element, other);
            else
                expect_reported();
            if (std::string(change.what) != "SetCard") {
                EXPECT_EQ(AE_GetCard(element, "handle"), 7);
            }
            releaseRef(element);
            releaseRef(other);
        });
    }
}

// A block handed to a card as owned is the element's once stored; refused,
// it stays the caller's.
TEST_F(ApplElemAllocationFailure, OwnedCard)
{
    walk([&](int64_t n) {
        ApplElem *element = AE_Create("E", nullptr);
        AE_SetCard(element, "plain", 3, FALSE);
        void *block = std::malloc(8);
        const ivbool stored =
            with_failure_at(n, [&] { return AE_SetCard(element, "owned", reinterpret_cast<intptr_t>(block), TRUE); });
        if (stored) {
            EXPECT_EQ(AE_GetCard(element, "owned"), reinterpret_cast<intptr_t>(block));
        } else {
            expect_reported();
            std::free(block);
        }
        EXPECT_EQ(AE_GetCard(element, "plain"), 3);
        releaseRef(element);
    });
}

// Adding elements to an environment and listing them: done whole, or
// refused with a report; the environment and its elements are all given
// back either way.
TEST_F(ApplElemAllocationFailure, EnvironmentPool)
{
    walk([&](int64_t n) {
        Service *service = SRV_Create("svc", nullptr);
        Environment *environment = ENV_Create("env", service);
        ApplElem *first = AE_Create("first", nullptr);
        ApplElem *second = AE_Create("second", nullptr);
        ENV_AddApplElem(environment, first);
        const ivbool added = with_failure_at(n, [&] { return ENV_AddApplElem(environment, second); });
        if (!added)
            expect_reported();
        ObjectList *all = with_failure_at(n, [&] { return ENV_ListApplElemsByBeId(environment, 0); });
        if (all)
            EXPECT_EQ(ObjectListGetCount(all), added ? 2 : 1);
        else
            expect_reported();
        ObjectListDelete(all);
        releaseRef(first);
        releaseRef(second);
        releaseRef(environment);
        releaseRef(service);
    });
}

}  // namespace

}  // namespace alloc_failure_appl_elem_test
