// Running out of memory in application attributes, one allocation at a
// time: each call runs with its first, second, ... allocation failing until
// it runs with none failing.  A call either does all it should or fails with
// a report and leaves the attribute usable as it was; everything a step got
// is given back, so that the sanitizer build's leak check sees no leak.
#include "allocation_walk.h"

#include "ivrel_appl_attr.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_object.h"
#include "ivrel_thread.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

namespace alloc_failure_appl_attr_test {

namespace {

using namespace ivtest::alloc_walk;

std::string name_of(ApplAttr *attr) { return ivtest::take(AA_GetName(attr, FALSE)).value_or("<none>"); }

// An attribute with something of every part a copy takes.
ApplAttr *full_attribute(BaseAttr *base)
{
    ApplAttr *attr = AA_Create("full", base);
    AA_SetDataType(attr, DT_ENUM);
    AA_SetEnumDefName(attr, "colors");
    AA_SetUnit(attr, "mm");
    AA_SetCard(attr, "column", 4);
    ApplRef *reference = AR_Create("rel", "Target");
    AA_SetReference(attr, reference);
    releaseRef(reference);
    return attr;
}

using ApplAttrAllocationFailure = ivtest::KernelTest;

TEST_F(ApplAttrAllocationFailure, CreateAndCopy)
{
    BaseAttr *base = BA_Create("kind");
    BA_SetDataTypeByName(base, "DT_ENUM");
    BA_SetEnumDefName(base, "colors");
    ApplAttr *source = full_attribute(base);
    walk([&](int64_t n) {
        ApplAttr *made = with_failure_at(n, [&] { return AA_Create("made", base); });
        if (made) {
            EXPECT_EQ(name_of(made), "made");
            EXPECT_EQ(ivtest::take(AA_GetEnumDefName(made, FALSE)), "colors");
        } else {
            expect_reported();
        }
        releaseRef(made);

        ApplAttr *copy = with_failure_at(n, [&] { return AA_Copy(source); });
        if (!copy) {
            expect_reported();
            return;
        }
        EXPECT_EQ(name_of(copy), "full");
        EXPECT_STREQ(AA_GetUnit(copy), "mm");
        EXPECT_EQ(ivtest::take(AA_GetEnumDefName(copy, FALSE)), "colors");
        EXPECT_EQ(AA_GetCard(copy, "column"), 4);
        ApplRef *reference = AA_GetReference(copy);
        EXPECT_NE(reference, nullptr);
        releaseRef(reference);
        releaseRef(copy);
    });
    releaseRef(source);
    releaseRef(base);
}

// A generated name that cannot be made leaves the attribute unnamed: the
// next call names it.
TEST_F(ApplAttrAllocationFailure, GeneratedName)
{
    walk([&](int64_t n) {
        ApplAttr *attr = AA_Create(nullptr, nullptr);
        ApplRef *reference = AR_Create("rel", "Target");
        AA_SetReference(attr, reference);
        releaseRef(reference);
        char *name = with_failure_at(n, [&] { return AA_GetName(attr, FALSE); });
        if (name)
            EXPECT_STREQ(name, "Target@rel");
        else
            expect_reported();
        std::free(name);
        EXPECT_EQ(name_of(attr), "Target@rel");
        releaseRef(attr);
    });
}

// Each change on a fresh attribute: done, or refused with a report and the
// old value kept.
TEST_F(ApplAttrAllocationFailure, ChangesOfNameUnitAndEnumeration)
{
    struct Change {
        const char *what;
        std::function<ivbool(ApplAttr *)> call;
        std::function<std::string(ApplAttr *)> read;
        std::string before;
        std::string after;
    };
    const auto unit = [](ApplAttr *a) { return std::string(AA_GetUnit(a) ? AA_GetUnit(a) : "<none>"); };
    const auto enumName = [](ApplAttr *a) { return ivtest::take(AA_GetEnumDefName(a, FALSE)).value_or("<none>"); };
    const Change changes[] = {
        {"SetName", [](ApplAttr *a) { return AA_SetName(a, "renamed"); }, name_of, "full", "renamed"},
        {"SetUnit", [](ApplAttr *a) { return AA_SetUnit(a, "km"); }, unit, "mm", "km"},
        {"SetEnumDefName", [](ApplAttr *a) { return AA_SetEnumDefName(a, "shapes"); }, enumName, "colors", "shapes"},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.what);
        walk([&](int64_t n) {
            ApplAttr *attr = full_attribute(nullptr);
            const ivbool done = with_failure_at(n, [&] { return change.call(attr); });
            if (done) {
                EXPECT_EQ(change.read(attr), change.after);
            } else {
                expect_reported();
                EXPECT_EQ(change.read(attr), change.before);
            }
            releaseRef(attr);
        });
    }
}

// A card that cannot be stored leaves an owned block with the caller; a
// later store succeeds.
TEST_F(ApplAttrAllocationFailure, Cards)
{
    walk([&](int64_t n) {
        ApplAttr *attr = AA_Create("a", nullptr);
        if (with_failure_at(n, [&] { return AA_SetCard(attr, "column", 3); }))
            EXPECT_EQ(AA_GetCard(attr, "column"), 3);
        else
            expect_reported();
        void *block = std::malloc(8);
        if (with_failure_at(n, [&] { return AA_SetCardAddress(attr, "block", block, TRUE); })) {
            EXPECT_EQ(AA_GetCardAddress(attr, "block"), block);
        } else {
            expect_reported();
            std::free(block);
        }
        EXPECT_TRUE(AA_SetCard(attr, "column", 5));
        EXPECT_EQ(AA_GetCard(attr, "column"), 5);
        releaseRef(attr);
    });
}

}  // namespace

}  // namespace alloc_failure_appl_attr_test
