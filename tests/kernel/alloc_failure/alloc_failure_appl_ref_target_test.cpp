// Running out of memory while a reference's target is set (with base
// relations, inverse pairing and the same-base search), while it enters the
// element lists and while its inverse is created: each call either does its
// work or reports, and everything a step got is given back (the sanitizer
// build's leak check sees no leak).
#include "allocation_walk.h"

#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_datatypes.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace alloc_failure_appl_ref_target_test {

namespace {

using namespace ivtest::alloc_walk;

constexpr uint16_t kMany = 0xFFFF;

// Called with no allocation set to fail, so a false answer means the element is not listed, not
// that the list could not be made. The list belongs to the caller and is deleted here.
bool has_predecessor(ApplElem *of, ApplElem *element)
{
    ObjectList *list = AE_ListPredecessors(of);
    const bool in = ObjectListIn(list, element);
    ObjectListDelete(list);
    return in;
}

// Tests T0..T3 (base 2) in a ladder, T0 also referring to a sub-test (base
// 36); Meas and Chan (bases 3 and 4) with a pair that names each other.
// The base model relates tests with tests as FATHER.  Built without failing
// allocations; gone at the end of its scope.
struct Fixture {
    // Creation references that the fixture gives back at its end. It stays the first member:
    // base() appends to it while b2 to b4 are being initialized, so declaring it after them would
    // use it before it is constructed.
    std::vector<void *> held;
    Environment *env = ENV_Create("env", nullptr);
    BaseAttr *idBase = BA_Create("id");
    BaseElem *b2 = base(2), *b36 = base(36), *b3 = base(3), *b4 = base(4);
    // Borrowed pointers: element() gives its own reference back once the environment has the
    // element, so these stay usable only as long as env does.
    std::vector<ApplElem *> tests;
    ApplElem *meas, *chan;
    ApplRef *next, *channels, *back;
    BaseRef *father, *child;

    Fixture()
    {
        BA_SetDataTypeByName(idBase, "DT_LONGLONG");
        father = base_ref(b2, b2, 0, {0, 1});
        child = base_ref(b2, b2, 1, {0, kMany});
        // The pairing is set from both sides, since each call names the inverse of its first
        // argument only.
        BR_SetInvReference(father, child);
        BR_SetInvReference(child, father);
        for (int i = 0; i < 4; ++i)
            tests.push_back(element(("T" + std::to_string(i)).c_str(), b2));
        element("Sub", b36);
        // Makes three references, T1 to T2, T1 to T3 and T2 to T3. T0 is left out here and gets
        // its own two below.
        for (int i = 1; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j)
                reference(tests[i], ("to" + std::to_string(j)).c_str(), ("T" + std::to_string(j)).c_str(), DT_LONG,
                          nullptr);
        reference(tests[0], "sub", "Sub", DT_LONG, nullptr);
        next = reference(tests[0], "next", "T1", DT_LONG, nullptr);
        meas = element("Meas", b3);
        chan = element("Chan", b4);
        // Each side carries the other's name as its inverse: "channels" names "meas", and "meas"
        // on Chan names "channels". Changing one text alone breaks the match.
        channels = reference(meas, "channels", "Chan", DS_LONG, "meas");
        back = reference(chan, "meas", "Meas", DT_LONG, "channels");
    }
    ~Fixture()
    {
        // The two base references name each other as inverse and b2 as target, while b2 also lists
        // both. These links are cleared while all three are still alive, before the releases
        // below.
        BR_SetInvReference(father, nullptr);
        BR_SetInvReference(child, nullptr);
        BR_SetTargetBaseElem(father, nullptr);
        BR_SetTargetBaseElem(child, nullptr);
        // Newest first: application references go before the base references, and those before the
        // base elements they were added to. The environment comes last, after everything in this
        // list.
        for (auto it = held.rbegin(); it != held.rend(); ++it)
            releaseRef(*it);
        releaseRef(idBase);
        releaseRef(env);
    }
    BaseElem *base(int32_t id)
    {
        BaseElem *e = BE_Create(("Base" + std::to_string(id)).c_str());
        BE_SetId(e, id);
        BE_SetIvrelId(e, 1000 + id);
        held.push_back(e);
        return e;
    }
    BaseRef *base_ref(BaseElem *from, BaseElem *to, int32_t relationship, RelationRange range)
    {
        BaseRef *r = BR_Create(relationship == 0 ? "father" : "child");
        BR_SetTargetBaseElem(r, to);
        BR_SetRelationship(r, relationship);
        BR_SetType(r, 0);
        BR_SetRelationRange(r, &range);
        BE_AddReference(from, r, TRUE);
        held.push_back(r);
        return r;
    }
    // Returns a borrowed pointer. The creation references of the element and its Id attribute are
    // given back here, after the environment and the element have taken them in, so callers must
    // not release the result.
    ApplElem *element(const char *name, BaseElem *baseElem)
    {
        ApplElem *e = AE_Create(name, baseElem);
        ApplAttr *id = AA_Create("Id", idBase);
        AA_SetDataType(id, DT_LONGLONG);
        AE_AddAttribute(e, id, TRUE);
        releaseRef(id);
        AE_SetEnvironment(e, env);
        ENV_AddApplElem(env, e);
        releaseRef(e);
        return e;
    }
    // Gives the reference a target by name only; a test sets the target element itself. The
    // attribute that carries it has the same name, and `held` keeps the creation reference, so the
    // result is borrowed.
    ApplRef *reference(ApplElem *e, const char *name, const char *target, DataType type, const char *invName)
    {
        ApplRef *r = AR_Create(name, target);
        held.push_back(r);
        if (invName)
            AR_SetInvName(r, invName);
        ApplAttr *attr = AA_Create(name, nullptr);
        AA_SetDataType(attr, type);
        AA_SetReference(attr, r);
        AE_AddAttribute(e, attr, TRUE);
        releaseRef(attr);
        return r;
    }
};

class ApplRefTargetAllocationFailure : public ivtest::KernelTest {};

TEST_F(ApplRefTargetAllocationFailure, SetTargetResolvesOrReports)
{
    walk([&](int64_t n) {
        Fixture f;
        // T0 and T1 share base 2, which the father and child relations join to itself, so this
        // call has base relations to choose from. The next one pairs different bases, 3 and 4.
        if (with_failure_at(n, [&] { return AR_SetTargetApplElem(f.next, f.tests[1]); })) {
            ApplElem *target = AR_GetAvailableTargetApplElem(f.next);
            EXPECT_EQ(target, f.tests[1]);
            releaseRef(target);
        } else {
            expect_reported();
        }
        // Runs whichever way the first call ended, and n counts its allocations anew.
        if (with_failure_at(n, [&] { return AR_SetTargetApplElem(f.channels, f.chan); })) {
            ApplElem *target = AR_GetAvailableTargetApplElem(f.channels);
            EXPECT_EQ(target, f.chan);
            releaseRef(target);
        } else {
            expect_reported();
        }
        // Reached after failures too, so clearing must also work on a reference whose target was
        // not set. It happens before the fixture releases either side.
        AR_SetTargetApplElem(f.next, nullptr);
        AR_SetTargetApplElem(f.channels, nullptr);
    });
}

TEST_F(ApplRefTargetAllocationFailure, UpdateAndCreateInverse)
{
    walk([&](int64_t n) {
        Fixture f;
        AR_SetTargetApplElem(f.channels, f.chan);
        AR_SetRelationship(f.channels, 3);
        // Entered into both lists or neither, and then again.
        if (with_failure_at(n, [&] { return AR_UpdateApplElems(f.channels, f.chan, f.meas); })) {
            EXPECT_TRUE(has_predecessor(f.chan, f.meas));
        } else {
            SCOPED_TRACE("update");
            expect_reported();
            EXPECT_FALSE(has_predecessor(f.chan, f.meas));
            // The same call again with nothing failing: a failed update must not leave a state
            // that blocks a later one.
            EXPECT_TRUE(AR_UpdateApplElems(f.channels, f.chan, f.meas));
        }

        AR_SetInvName(f.channels, nullptr);
        // The text names Chan, but the next line sets T0 as the target element, so the inverse is
        // expected on T0 and the attributes are counted there.
        ApplRef *unpaired = f.reference(f.meas, "loose", "Chan", DS_LONG, nullptr);
        AR_SetTargetApplElem(unpaired, f.tests[0]);
        const int32_t before = AE_GetApplAttrCount(f.tests[0]);
        ApplRef *made = with_failure_at(n, [&] { return AR_CreateInvReference(unpaired); });
        if (made) {
            // The inverse arrives as one more attribute of the target. The fixture gives T0 the
            // attributes Id, sub and next, so three become four.
            EXPECT_EQ(AE_GetApplAttrCount(f.tests[0]), before + 1);
            releaseRef(made);
        } else {
            SCOPED_TRACE("create");
            expect_reported();
        }
        AR_SetTargetApplElem(unpaired, nullptr);
        AR_SetTargetApplElem(f.channels, nullptr);
    });
}

}  // namespace

}  // namespace alloc_failure_appl_ref_target_test
