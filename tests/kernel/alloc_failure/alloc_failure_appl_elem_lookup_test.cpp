// Running out of memory in the attribute list of an application element and
// its lookups, one allocation at a time: each call runs with its first,
// second, ... allocation failing until it runs with none failing.  A call
// either does all it should or fails with a report; a lookup whose search
// aid cannot be made still answers right; everything a step got is given
// back (the sanitizer build's leak check sees no leak).
#include "allocation_walk.h"

#include "ivrel_appl_attr.h"
#include "support/made_objects.h"
#include "ivrel_appl_attr_walk.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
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
#include <vector>

namespace alloc_failure_appl_elem_lookup_test {

namespace {

using namespace ivtest::alloc_walk;

// The entries of an object list (given back).
std::vector<void *> entries(ObjectList *list)
{
    std::vector<void *> found;
    for (int32_t i = 0; i < ObjectListGetCount(list); ++i)
        found.push_back(list->objects[i]);
    ObjectListDelete(list);
    return found;
}

// An element "E" with a plain attribute and two references, to "B" (relation
// "rel_b", base reference "uses") and to "C" (relation "rel_c"); every object
// made is given back at the end.
class ApplElemLookupAllocationFailure : public ivtest::KernelTest, protected ivtest::MadeObjects {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        uses = keep(BR_Create("uses"));
        e = keep(AE_Create("E", nullptr));
        b = keep(AE_Create("B", nullptr));
        c = keep(AE_Create("C", nullptr));
        keep_attribute(e, "plain");
        toB = keep(reference("toB", "rel_b", b));
        toC = keep(reference("toC", "rel_c", c));
        AR_SetBaseRef(toB, uses);
        BR_SetRelationship(uses, 0);
        AR_SetRelationship(toC, 2);
    }
    void TearDown() override { release_made(); }

    ApplAttr *keep_attribute(ApplElem *element, const char *name)
    {
        ApplAttr *attribute = keep(AA_Create(name, nullptr));
        AE_AddAttribute(element, attribute, TRUE);
        return attribute;
    }
    ApplRef *reference(const char *attrName, const char *relName, ApplElem *target)
    {
        ApplAttr *attribute = keep_attribute(e, attrName);
        ApplRef *ref = AR_Create(relName, AE_GetName(target, TRUE));
        AR_SetTargetApplElem(ref, target);
        AA_SetReference(attribute, ref);
        return ref;
    }

    BaseRef *uses;
    ApplElem *e, *b, *c;
    ApplRef *toB, *toC;

private:
};

TEST_F(ApplElemLookupAllocationFailure, AddAttributeAddsOrReports)
{
    for (ivbool share : {TRUE, FALSE}) {
        SCOPED_TRACE(share ? "shared" : "copied");
        walk([&](int64_t n) {
            ApplElem *element = AE_Create("Fresh", nullptr);
            ApplAttr *attribute = AA_Create("a", nullptr);
            if (with_failure_at(n, [&] { return AE_AddAttribute(element, attribute, share); })) {
                ASSERT_EQ(AE_GetApplAttrCount(element), 1);
                ApplAttr *stored = AE_GetApplAttrByPos(element, 0);
                ApplElem *owner = AA_GetApplElem(stored);
                EXPECT_EQ(owner, element);
                EXPECT_EQ(stored == attribute, share != FALSE);
                releaseRef(owner);
                releaseRef(stored);
            } else {
                expect_reported();
                ObjectList *left = AE_ListAttributes(element);
                EXPECT_EQ(ObjectListGetCount(left), 0) << "nothing added";
                ObjectListDelete(left);
            }
            releaseRef(attribute);
            releaseRef(element);
        });
    }
}

TEST_F(ApplElemLookupAllocationFailure, ListsAreWholeOrReported)
{
    using List = std::function<ObjectList *()>;
    const struct {
        const char *what;
        List list;
        std::vector<void *> expected;
    } cases[] = {
        {"attributes", [&] { return AE_ListAttributes(e); }, {}},
        {"attributes by name", [&] { return AE_ListApplAttrByName(e, "to*", 2); }, {}},
        {"references", [&] { return AE_ListReferences(e); }, {toB, toC}},
        {"by relationship", [&] { return AE_ListApplRefByRelationship(e, 2); }, {toC}},
        {"by base reference name", [&] { return AE_ListApplRefByBaseRefName(e, "USES", 1); }, {toB}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<void *> whole = entries(c.list());
        if (!c.expected.empty()) {
            ASSERT_EQ(whole, c.expected);
        }
        walk([&](int64_t n) {
            ObjectList *list = with_failure_at(n, c.list);
            if (list)
                EXPECT_EQ(entries(list), whole);
            else
                expect_reported();
        });
    }
}

TEST_F(ApplElemLookupAllocationFailure, ReferenceByInverseNameFindsOrReports)
{
    AR_SetInvName(toB, "back");
    ApplAttr *back = keep_attribute(b, "back");
    ApplRef *backRef = keep(AR_Create("back", "E"));
    AR_SetTargetApplElem(backRef, e);
    AA_SetReference(back, backRef);
    walk([&](int64_t n) {
        ApplRef *found = with_failure_at(n, [&] { return AE_GetApplRefByInvName(e, "back", 0); });
        if (found)
            EXPECT_EQ(found, backRef);
        else
            expect_reported();
        releaseRef(found);
    });
}

// Lookups by name and position in a list long enough for the collection's
// indexes: an index that cannot be made leaves the search to the walk.
TEST_F(ApplElemLookupAllocationFailure, PositionsStayRightWithoutIndexes)
{
    walk([&](int64_t n) {
        ApplElem *large = AE_Create("Large", nullptr);
        std::vector<ApplAttr *> attributes;
        for (int i = 0; i < 50; ++i) {
            attributes.push_back(AA_Create(("a" + std::to_string(i)).c_str(), nullptr));
            AE_AddAttribute(large, attributes.back(), TRUE);
        }
        EXPECT_EQ(with_failure_at(n, [&] { return AE_GetApplAttrPosByName(large, "A40", 1); }), 40);
        EXPECT_EQ(with_failure_at(n, [&] { return AE_GetApplAttrPos(large, attributes[45]); }), 45);
        ApplAttr *found = with_failure_at(n, [&] { return AE_GetApplAttrByName(large, "a33", 0); });
        EXPECT_EQ(found, attributes[33]);
        releaseRef(found);
        for (ApplAttr *attribute : attributes)
            releaseRef(attribute);
        releaseRef(large);
    });
}

// The lending walk, the fields of an attribute, the report of a known miss,
// the pairing of an inverse and the hint ahead of a walk ask for no memory:
// the first round of the walk fails none, and each answers whole.
TEST_F(ApplElemLookupAllocationFailure, LendingReadingAndAMissAskForNoMemory)
{
    const std::vector<void *> listed = entries(AE_ListAttributes(e));
    walk([&](int64_t n) {
        ApplAttr *room[4] = {};
        EXPECT_EQ(with_failure_at(n, [&] { return AE_LendAttributes(e, room, 4); }), 3);
        EXPECT_EQ(std::vector<void *>(room, room + 3), listed);
        ApplAttrFields fields{};
        EXPECT_TRUE(with_failure_at(n, [&] { return AA_GetFields(room[0], &fields); }));
        EXPECT_STREQ(fields.name, "plain");
        with_failure_at(n, [&] { AE_ReportNoApplRefByName(e, "nothing"); });
        EXPECT_EQ(ERR_GetLast(), static_cast<uint32_t>(AO_NOT_FOUND));
        with_failure_at(n, [&] { AR_PairWithInverse(toB, toC); });
        with_failure_at(n, [&] { AE_AskAhead(e); });
        EXPECT_FALSE(ERR_isOccured());
        EXPECT_FALSE(ivtest::failing::hit());
    });
}

}  // namespace

}  // namespace alloc_failure_appl_elem_lookup_test
