// Running out of memory in application references, one allocation at a
// time: each call runs with its first, second, ... allocation failing until
// it runs with none failing.  A call either does all it should or fails with
// a report; a failed target change leaves the reference and the element
// unlinked; everything a step got is given back (the sanitizer build's leak
// check sees no leak).
#include "allocation_walk.h"

#include "ivrel_appl_elem.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

namespace alloc_failure_appl_ref_test {

namespace {

using namespace ivtest::alloc_walk;

// Whether the element's connected objects hold the object.
bool listed(ApplElem *element, void *object)
{
    ObjectList *connected = AE_ListConnected(element);
    const bool in = ObjectListIn(connected, object);
    ObjectListDelete(connected);
    return in;
}

class ApplRefAllocationFailure : public ivtest::KernelTest {};

TEST_F(ApplRefAllocationFailure, CreateAndCopy)
{
    BaseRef *base = BR_Create("base");
    ApplRef *source = AR_Create("rel", "Chan");
    AR_SetBaseRef(source, base);
    AR_SetInvName(source, "inv");
    walk([&](int64_t n) {
        ApplRef *made = with_failure_at(n, [] { return AR_Create("rel", "Chan"); });
        if (made)
            EXPECT_EQ(ivtest::take(AR_GetTargetApplElemName(made, FALSE)), "Chan");
        else
            expect_reported();
        releaseRef(made);

        ApplRef *copy = with_failure_at(n, [&] { return AR_Copy(source); });
        if (!copy) {
            expect_reported();
            return;
        }
        EXPECT_EQ(ivtest::take(AR_GetName(copy, FALSE)), "rel");
        EXPECT_STREQ(AR_GetInvName(copy), "inv");
        EXPECT_STREQ(AR_GetBaseRefName(copy), "base");
        releaseRef(copy);
    });
    releaseRef(source);
    releaseRef(base);
}

// A text setter either stores the copy or fails with a report and leaves
// none.
TEST_F(ApplRefAllocationFailure, TextSettersAndReaders)
{
    struct Text {
        const char *what;
        std::function<ivbool(ApplRef *)> set;
        std::function<const char *(ApplRef *)> get;
    };
    const Text texts[] = {
        {"SetName", [](ApplRef *r) { return AR_SetName(r, "other"); },
         [](ApplRef *r) -> const char * { return AR_GetName(r, TRUE); }},
        {"SetInvName", [](ApplRef *r) { return AR_SetInvName(r, "other"); }, AR_GetInvName},
        {"SetTargetApplElemName", [](ApplRef *r) { return AR_SetTargetApplElemName(r, "other"); },
         [](ApplRef *r) -> const char * { return AR_GetTargetApplElemName(r, TRUE); }},
    };
    for (const Text &text : texts) {
        SCOPED_TRACE(text.what);
        walk([&](int64_t n) {
            ApplRef *ref = AR_Create("rel", "Chan");
            AR_SetInvName(ref, "inv");
            if (with_failure_at(n, [&] { return text.set(ref); })) {
                EXPECT_STREQ(text.get(ref), "other");
            } else {
                expect_reported();
                EXPECT_EQ(text.get(ref), nullptr);
            }
            releaseRef(ref);
        });
    }
    ApplRef *ref = AR_Create("rel", "Chan");
    walk([&](int64_t n) {
        char *name = with_failure_at(n, [&] { return AR_GetName(ref, FALSE); });
        if (name)
            EXPECT_EQ(ivtest::take(name), "rel");
        else
            expect_reported();
        const int32_t compared = with_failure_at(n, [&] { return AR_CompareName(ref, "rel@Chan", 0); });
        if (compared != 0) {
            EXPECT_EQ(compared, STRCMP_NO_COMPARISON);
            expect_reported();
        }
    });
    releaseRef(ref);
}

TEST_F(ApplRefAllocationFailure, SetTargetLinksBothOrNeither)
{
    walk([&](int64_t n) {
        ApplElem *target = AE_Create("Chan", nullptr);
        ApplRef *ref = AR_Create("rel", nullptr);
        if (with_failure_at(n, [&] { return AR_SetTargetApplElem(ref, target); })) {
            EXPECT_TRUE(listed(target, ref));
            ApplElem *kept = AR_GetAvailableTargetApplElem(ref);
            EXPECT_EQ(kept, target);
            releaseRef(kept);
        } else {
            expect_reported();
            EXPECT_FALSE(listed(target, ref));
            EXPECT_EQ(AR_GetAvailableTargetApplElem(ref), nullptr);
            EXPECT_EQ(static_cast<ObjectHeader *>(static_cast<void *>(ref))->refCount, 1);
        }
        releaseRef(ref);
        releaseRef(target);
    });
}

TEST_F(ApplRefAllocationFailure, Print)
{
    ApplRef *ref = AR_Create("rel", "Chan");
    AR_SetInvName(ref, "inv");
    walk([&](int64_t n) {
        ivtest::stderr_of([&] {
            if (!with_failure_at(n, [&] { return AR_Print(ref); }))
                expect_reported();
        });
    });
    releaseRef(ref);
}

}  // namespace

}  // namespace alloc_failure_appl_ref_test
