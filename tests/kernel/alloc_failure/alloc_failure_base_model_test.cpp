// Running out of memory in the base elements, attributes and references,
// one allocation at a time: each round runs with its first, second, ...
// allocation failing until it runs with none failing.  Every step gives the
// full, right result, or the call's failure value with a report, and a
// model built half gives everything back when it is destroyed (the leak
// check of the address sanitizer).
#include "failing_allocator.h"
#include "stream_capture.h"

#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_thread.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>

namespace alloc_failure_base_model_test {

namespace {

// Upper limit for the rounds of one family, so that a call that keeps meeting failures ends in a
// failed test instead of an endless loop.
constexpr int64_t kMaxSteps = 20000;

// Clears the error state first, so that the code read afterwards comes from this call and not from
// an earlier one. The call's own result is passed through unchanged.
template <typename Call>
decltype(auto) failing_at(int64_t n, Call &&call)
{
    ERR_Reset();
    return ivtest::failing::with_failure_at(n, std::forward<Call>(call));
}

// Takes two things for a proper failure: an allocation really was made to fail, and the last error
// is one of the given codes. A call that fails for another reason is caught by the first check.
void expect_reported(std::initializer_list<uint32_t> codes = {AO_NO_MEMORY})
{
    EXPECT_TRUE(ivtest::failing::hit()) << "failed although no allocation failed";
    const uint32_t last = ERR_GetLast();
    for (uint32_t code : codes)
        if (code == last)
            return;
    ADD_FAILURE() << "reported code " << std::hex << last << " parameter " << ivtest::last_parameter();
}

// A small model: an environment with a child (CHILD and FATHER references,
// paired), an element with an attribute, an INFO pair and a reference that
// is its own inverse.  Built by the round itself when `build` runs under a
// failing allocation; the elements, and the working collection.
struct Model {
    Collection *all = nullptr;
    // Borrowed from the collection, which holds the elements. They stay null from the first
    // element that could not be made.
    BaseElem *env = nullptr, *test = nullptr, *unit = nullptr;

    // False at the first step that failed (what was made so far stays).
    bool build()
    {
        if (!(all = COL_Create("all")))
            return false;
        if (!(env = element("AoEnvironment", 1)) || !(test = element("AoTest", 2)) || !(unit = element("AoUnit", 13)))
            return false;
        // All five are tried before any result is looked at, so the later ones also run after an
        // earlier one failed.
        BaseRef *tests = reference(env, "tests", "AoTest", 1);
        BaseRef *environment = reference(test, "environment", "AoEnvironment", 0);
        BaseRef *unitRef = reference(test, "unit", "AoUnit", 2);
        BaseRef *testsOfUnit = reference(unit, "tests", "AoTest", 3);
        BaseRef *self = reference(unit, "self", "AoUnit", 2);
        if (!tests || !environment || !unitRef || !testsOfUnit || !self)
            return false;
        BaseAttr *attribute = BA_Create("name");
        if (!attribute)
            return false;
        // The creation reference is given back on both outcomes: after success the element has the
        // attribute, after failure this lets it go.
        const bool added = BA_SetDataTypeByName(attribute, "DT_STRING") && BE_AddAttribute(test, attribute, TRUE);
        BA_Delete(attribute);
        if (!added)
            return false;
        // The references know their targets by name only, so linking waits until all three
        // elements are in the collection.
        for (BaseElem *e : {env, test, unit})
            if (!BE_LinkChildren(e, all))
                return false;
        // Stops at the first failure, which can leave a pair set from one side only; the
        // destructor has to cope with that as well. The self reference needs just one call.
        return BR_SetInvReference(tests, environment) && BR_SetInvReference(environment, tests) &&
               BR_SetInvReference(unitRef, testsOfUnit) && BR_SetInvReference(testsOfUnit, unitRef) &&
               BR_SetInvReference(self, self);
    }

    BaseElem *element(const char *name, int32_t id)
    {
        BaseElem *e = BE_Create(name);
        if (!e)
            return nullptr;
        BE_SetId(e, id);
        if (!COL_AppendObject(all, e, TRUE)) {
            BE_Delete(e);
            return nullptr;
        }
        BE_Delete(e);  // the collection holds it
        return e;
    }

    // Adding to the owner comes last, so a reference without target or relationship never enters
    // it. The result is borrowed from the owner, and null stands for a failure at any step.
    static BaseRef *reference(BaseElem *owner, const char *name, const char *target, int32_t relationship)
    {
        BaseRef *r = BR_Create(name);
        if (!r)
            return nullptr;
        const bool made = BR_SetTargetBaseElemByName(r, target) && BR_SetRelationship(r, relationship) &&
                          BE_AddReference(owner, r, TRUE);
        BR_Delete(r);
        return made ? r : nullptr;
    }

    // Also runs for a model that stopped halfway; `all` is null only if the collection itself
    // could not be made. The elements need no release here, as element() already gave up its own
    // references.
    ~Model()
    {
        if (all) {
            DetachObject(all);
            COL_Delete(all);
        }
    }
};

// One round of calls. Each call in it gets its own n-th failing allocation, so a round goes on
// being useful until n passes the longest of them.
struct Family {
    const char *name;
    std::function<void(Model &, int64_t)> round;
};

// Create and BuildLinkAndDestroy ignore the shared model. Lookups and Copy use it in every round,
// so they must leave it unchanged and release all they get.
const Family kFamilies[] = {
    {"Create",
     [](Model &, int64_t n) {
         BaseElem *e = failing_at(n, [] { return BE_Create("AoTest"); });
         if (e)
             EXPECT_STREQ(BE_GetName(e, TRUE), "AoTest");
         else
             expect_reported();
         BE_Delete(e);
         BaseAttr *a = failing_at(n, [] { return BA_Create("name"); });
         if (a)
             EXPECT_EQ(ivtest::take(BA_GetName(a, FALSE)), "name");
         else
             expect_reported();
         BA_Delete(a);
         BaseRef *r = failing_at(n, [] { return BR_Create("children"); });
         if (r)
             EXPECT_STREQ(BR_GetName(r, TRUE), "children");
         else
             expect_reported();
         BR_Delete(r);
     }},
    {"BuildLinkAndDestroy",
     [](Model &, int64_t n) {
         // A model of its own for each round, destroyed at the end of the round, so that
         // half-built states go through the destructor too.
         Model built;
         if (failing_at(n, [&] { return built.build(); })) {
             BaseElem *father = BE_GetFather(built.test);
             EXPECT_EQ(father, built.env);
             BE_Delete(father);
             // Both getters hand out a reference to the same object here, hence the two deletes
             // below.
             BaseRef *self = BE_GetBaseRefByElem(built.unit, built.unit);
             BaseRef *inverse = BR_GetInvReference(self);
             EXPECT_EQ(inverse, self);
             BR_Delete(inverse);
             BR_Delete(self);
         } else {
             // Asks only that some error was recorded, without naming the code, unlike the single
             // calls in the other families.
             EXPECT_TRUE(ERR_isOccured());
         }
     }},
    {"Lookups",
     [](Model &m, int64_t n) {
         // Expects 2 although the names of all three elements begin with "Ao", so the result is
         // not simply the whole collection.
         ObjectList *list = failing_at(n, [&] { return BE_ListBaseElemsByName(m.env, "ao*", 2); });
         if (list)
             EXPECT_EQ(list->count, 2);
         else
             expect_reported();
         ObjectListDelete(list);
         BaseElem *found = failing_at(n, [&] { return BE_GetBaseElemById(m.env, 2); });
         if (found)
             EXPECT_EQ(found, m.test);
         else
             expect_reported();
         BE_Delete(found);
         ObjectList *attributes = failing_at(n, [&] { return BE_ListBaseAttrByName(m.test, "*", 2); });
         if (attributes)
             EXPECT_EQ(attributes->count, 1);
         else
             expect_reported();
         ObjectListDelete(attributes);
         // The two are "environment" and "unit", the references that build() adds to the test
         // element.
         ObjectList *references = failing_at(n, [&] { return BE_ListReferences(m.test); });
         if (references)
             EXPECT_EQ(references->count, 2);
         else
             expect_reported();
         ObjectListDelete(references);
         char *name = failing_at(n, [&] { return BE_GetName(m.unit, FALSE); });
         if (name)
             EXPECT_STREQ(name, "AoUnit");
         else
             expect_reported();
         std::free(name);
     }},
    {"Copy",
     [](Model &m, int64_t n) {
         BaseElem *copy = failing_at(n, [&] { return BE_Copy(m.test); });
         if (copy) {
             BaseRef *reference = BE_GetBaseRefByName(copy, "unit", 0);
             BaseElem *owner = BR_GetBaseElem(reference);
             // The copied reference must belong to the copy; a copy that kept the old owner would
             // give m.test here.
             EXPECT_EQ(owner, copy);
             BE_Delete(owner);
             BR_Delete(reference);
         } else {
             expect_reported({AO_NO_MEMORY, AO_ARRAY_ERROR});
         }
         BE_Delete(copy);
     }},
};

class BaseModelAllocationFailure : public testing::TestWithParam<Family> {};

TEST_P(BaseModelAllocationFailure, EveryStepFailsCleanlyOrSucceeds)
{
    ThreadStart();               // a step's first report must not be the one that registers
    ivtest::TraceCapture quiet;  // the trace lines
    Model model;
    ASSERT_TRUE(model.build());
    ERR_Reset();
    const Family &family = GetParam();
    for (int64_t n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << family.name << ": allocation " << n << " fails");
        // A round that adds no failure had every call run to its end, which finishes the family.
        // If the longest call makes 7 allocations, rounds 1 to 7 each count a failure and round 8
        // stops the loop. A failed check stops it as well.
        const int64_t failedBefore = ivtest::failing::failures();
        ivtest::expect_quiet([&] { family.round(model, n); });
        if (testing::Test::HasFailure() || ivtest::failing::failures() == failedBefore)
            return;
        ASSERT_LT(n, kMaxSteps);
    }
}

// The family name becomes part of the test name, so it must be unique and made of letters, digits
// or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Families, BaseModelAllocationFailure, testing::ValuesIn(kFamilies),
                         [](const testing::TestParamInfo<Family> &info) { return std::string(info.param.name); });

}  // namespace

}  // namespace alloc_failure_base_model_test
