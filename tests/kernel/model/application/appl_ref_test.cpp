// Application references: their fields and the rules that tie them to their
// attribute, their base reference and their target, on small models built
// through the kernel's own create routines, as a storage driver builds them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "ivrel_access_control.h"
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
#include "ivrel_string.h"
#include "relation_range_print.h"
#include "support/test_support.h"

namespace appl_ref_test {

namespace {

using namespace ivtest;

// Besides being the values passed to the setters, these double as expected results: a new
// reference reads back as kFather because its relationship starts at 0.
constexpr int32_t kFather = 0, kChild = 1, kInfoTo = 2, kInfoFrom = 3, kInfoRel = 4, kSupertype = 5, kSubtype = 6;
constexpr int32_t kFatherChild = 0, kInfo = 1;
// Both sit at the top of the 16-bit range and turn negative when read as signed: 0xFFFF is -1 and
// 0xFFFE is -2. A minimum or maximum therefore has to be checked for them before it is compared as
// an ordinary number.
constexpr uint16_t kNotSet = AR_RANGE_NOT_SET, kMany = 0xFFFF;

// Holds one reference of a kernel object and gives it back at the end of
// its scope.
template <typename T>
class Ref {
public:
    // Takes over the caller's reference without adding one, so it suits results of the create,
    // copy and counted get routines. Wrapping a borrowed pointer, such as one from Model::element,
    // would release one reference too many. Null is allowed; several tests wrap a getter that is
    // expected to find nothing.
    explicit Ref(T *object = nullptr) : object_(object) {}
    ~Ref() { releaseRef(object_); }
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    T *get() const { return object_; }
    // Lets a Ref go straight into the kernel's C-style calls. The count does not change, so the
    // pointer is good only as long as the Ref, or some other holder, keeps the object alive.
    operator T *() const { return object_; }

private:
    T *object_;
};

// The cast from void works only for kernel objects, which carry their ObjectHeader at the very
// start.
int32_t count_of(void *object) { return static_cast<ObjectHeader *>(object)->refCount; }

// How often the element's referencing objects (among its connected
// objects) hold the object.
int listings(ApplElem *element, void *object)
{
    ObjectList *connected = AE_ListConnected(element);
    int n = 0;
    for (int32_t i = 0; i < ObjectListGetCount(connected); ++i) {
        void *entry = ObjectListGet(connected, i);
        // The comparison adds 0 or 1, so an object entered twice would count as 2 rather than just
        // as present. Only addresses are compared, which lets a test ask about an object that has
        // already been destroyed.
        n += entry == object;
        // ObjectListGet hands out a counted reference. Keeping it would raise the very counts the
        // tests read with count_of right after this call.
        releaseRef(entry);
    }
    ObjectListDelete(connected);
    return n;
}

// A small model: elements in one environment, each with an "id" attribute
// of the id data type, and reference attributes between them.
class Model {
public:
    Model()
    {
        env_ = ENV_Create("env", nullptr);
        idBase_ = BA_Create("id");
        BA_SetDataTypeByName(idBase_, "DT_LONGLONG");
    }
    ~Model()
    {
        // Elements are not released here, because the model gave up its own references when it
        // added them. Pointers returned by element() are valid only while the environment holds
        // the elements, so a test declares its Model before the objects that use it.
        releaseRef(idBase_);
        releaseRef(env_);
    }
    Model(const Model &) = delete;
    Model &operator=(const Model &) = delete;

    // A new element in the environment (the model's reference); its id
    // attribute has the type given (DT_UNKNOWN: no id attribute).
    ApplElem *element(const char *name, DataType idType = DT_LONGLONG)
    {
        ApplElem *element = AE_Create(name, nullptr);
        if (idType != DT_UNKNOWN) {
            ApplAttr *id = AA_Create("Id", idBase_);
            AA_SetDataType(id, idType);
            // The id attribute goes in before any reference attribute, which gives it position 0.
            // The test of AR_GetRefPos counts on that.
            AE_AddAttribute(element, id, TRUE);
            releaseRef(id);
        }
        ENV_AddApplElem(env_, element);
        // From here on the environment's reference keeps the element alive, and the caller gets a
        // borrowed pointer that it must not release.
        releaseRef(element);
        return element;
    }

    // A reference attribute of the element carrying the reference (which
    // keeps the caller's own reference).
    static ApplAttr *attribute(ApplElem *element, const char *name, DataType type, ApplRef *ref,
                               bool obligatory = false)
    {
        ApplAttr *attr = AA_Create(name, nullptr);
        AA_SetDataType(attr, type);
        AA_SetObligatory(attr, obligatory);
        // Data type and obligatory flag are already in place when the reference is attached, since
        // a range without a base reference is worked out from those two.
        AA_SetReference(attr, ref);
        AE_AddAttribute(element, attr, TRUE);
        // The element holds the attribute from now on; the pointer returned is borrowed in the
        // same way as one from element().
        releaseRef(attr);
        return attr;
    }

    Environment *env() const { return env_; }

private:
    Environment *env_;
    BaseAttr *idBase_;
};

// A base reference of the relationship and type with the range, paired with
// an inverse of the inverse range.
struct BasePair {
    BaseRef *ref;
    BaseRef *inverse;
    BasePair(int32_t relationship, int32_t type, RelationRange range, RelationRange inverseRange)
        : ref(BR_Create("base")), inverse(BR_Create("base_inverse"))
    {
        // Relationship and type are set on this side only. The inverse gets nothing but its range,
        // so tests should not read a relationship from it.
        BR_SetRelationship(ref, relationship);
        BR_SetType(ref, type);
        BR_SetRelationRange(ref, &range);
        BR_SetRelationRange(inverse, &inverseRange);
        BR_SetInvReference(ref, inverse);
        BR_SetInvReference(inverse, ref);
    }
    ~BasePair()
    {
        // The two point at each other, so both links are cut before either is released. Otherwise
        // one would be left pointing at an object already given up. This also works when a test
        // has cut one link itself.
        BR_SetInvReference(ref, nullptr);
        BR_SetInvReference(inverse, nullptr);
        releaseRef(ref);
        releaseRef(inverse);
    }
    BasePair(const BasePair &) = delete;
    BasePair &operator=(const BasePair &) = delete;
};

class ApplRefTest : public KernelTest {};

TEST_F(ApplRefTest, ANewReferenceHasNothingSetAndAnEmptyNameIsNone)
{
    Ref<ApplRef> ref(AR_Create("", "Target"));
    ASSERT_NE(ref.get(), nullptr);
    // The second argument chooses who owns the text. With TRUE the stored text is lent and must
    // not be freed; with FALSE the caller gets text of its own, which the tests hand to take().
    EXPECT_EQ(AR_GetName(ref, TRUE), nullptr);
    EXPECT_EQ(take(AR_GetTargetApplElemName(ref, FALSE)), "Target");
    // An unset type reads as -1, but an unset relationship reads as 0, which is also kFather. The
    // relationship alone does not tell whether anyone has set it.
    EXPECT_EQ(AR_GetRelationType(ref), -1);
    EXPECT_EQ(AR_GetRelationship(ref), kFather);
    // With neither an attribute nor a base reference there is nothing to derive a range from, so
    // both limits stay at the marker even after the getter has run.
    EXPECT_EQ(*AR_GetRelationRange(ref), (RelationRange{kNotSet, kNotSet}));
    EXPECT_EQ(*AR_GetInvRelationRange(ref), (RelationRange{kNotSet, kNotSet}));
    EXPECT_TRUE(AR_IsSelected(ref));
    EXPECT_FALSE(AR_IsObligatory(ref));
    EXPECT_FALSE(AR_IsInverseRef(ref));
    EXPECT_FALSE(AR_UseForInitialRights(ref));
    EXPECT_EQ(AR_GetTargetId(ref), 0);
    EXPECT_EQ(AR_GetRefPos(ref), -1);
}

TEST_F(ApplRefTest, ArgumentChecksNameTheMissingReferenceAndTheWrongKind)
{
    Ref<BaseRef> other(BR_Create("x"));
    // A real kernel object of another kind, so the header can be read and its type number
    // compared. The cast pointer may go only to calls that reject it, as no field beyond the
    // header matches.
    auto *wrong = reinterpret_cast<ApplRef *>(other.get());
    // The two texts differ only in their first letter, and each routine keeps its own spelling.
    // The number is the kind actually passed in, not the one wanted.
    const std::string wrongLower = "expected: AR, input: " + std::to_string(OBJ_BASEREF);
    const std::string wrongUpper = "Expected: AR, input: " + std::to_string(OBJ_BASEREF);
    // Each entry gives a label, the call, its failure result, the error code and the text
    // reported. The failure result depends on the return type: null, FALSE, -1 or
    // STRCMP_NO_COMPARISON, so callers can't test for one common value.
    expect_failing_calls({
        failing_call(
            "GetName", [] { return AR_GetName(nullptr, TRUE); }, nullptr, AO_NO_OBJECT, "Application reference"),
        failing_call(
            "GetRelationRange", [] { return AR_GetRelationRange(nullptr); }, nullptr, AO_NO_OBJECT, "ApplRef"),
        failing_call(
            "SetObligatory", [] { return AR_SetObligatory(nullptr, TRUE); }, FALSE, AO_NO_OBJECT, "ApplRef"),
        failing_call(
            "GetInvReference", [] { return AR_GetInvReference(nullptr); }, nullptr, AO_NO_OBJECT, "ApplRef"),
        failing_call(
            "GetRelationType", [&] { return AR_GetRelationType(wrong); }, -1, AO_WRONG_OBJECT, wrongLower.c_str()),
        failing_call(
            "Delete", [&] { return AR_Delete(wrong); }, FALSE, AO_WRONG_OBJECT, wrongUpper.c_str()),
        failing_call(
            "CompareName", [&] { return AR_CompareName(wrong, "x", 0); }, STRCMP_NO_COMPARISON, AO_WRONG_OBJECT,
            wrongUpper.c_str()),
        failing_call(
            "SetTargetApplElem", [&] { return AR_SetTargetApplElem(wrong, nullptr); }, FALSE, AO_WRONG_OBJECT,
            wrongUpper.c_str()),
    });
}

TEST_F(ApplRefTest, CompareNameTakesTheKeyUpToItsAtSignAndTheMode)
{
    Ref<ApplRef> named(AR_Create("parent", nullptr));
    Ref<ApplRef> unnamed(AR_Create(nullptr, nullptr));
    // Mode 0 compares exactly, mode 1 ignores case and mode 2 takes the key as a pattern. A null
    // key matches with or without a name. A lone "*" matches even an unnamed reference in mode 0,
    // where "par*" is still plain text and fails against "parent".
    struct Case {
        ApplRef *ref;
        const char *key;
        int32_t mode;
        bool match;
    } cases[] = {
        {named, "parent", 0, true},   {named, "parent@x", 0, true}, {named, "PARENT", 0, false},
        {named, "PARENT@x", 1, true}, {named, "par*", 2, true},     {named, "par*", 0, false},
        {named, "pa", 0, false},      {named, nullptr, 0, true},    {unnamed, nullptr, 0, true},
        {unnamed, "*", 0, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AR_CompareName(c.ref, c.key, c.mode) == 0, c.match) << (c.key ? c.key : "<null>") << " " << c.mode;
    ERR_Reset();
    // A missing name against a real key is an ordinary outcome: it gives the special result but
    // leaves no error behind.
    EXPECT_EQ(AR_CompareName(unnamed, "parent", 0), STRCMP_NO_COMPARISON);
    EXPECT_FALSE(ERR_isOccured());
    // Exactly, the part before the '@' orders as the whole key would.
    struct Order {
        const char *key;
        int sign;
    } const orders[] = {{"parent@x", 0}, {"par@x", 1},   {"parents@x", -1}, {"parf@x", -1},
                        {"pare@x", 1},   {"@parent", 1}, {"parent@", 0}};
    for (const Order &o : orders) {
        // The name is the left operand. "par@x" is cut to "par", which is shorter than "parent",
        // so the result is positive; "parf@x" gives a negative one because 'e' sorts before 'f'.
        // "@parent" is cut to an empty key, which sorts before any name.
        const int32_t result = AR_CompareName(named, o.key, 0);
        // Reduces the result to -1, 0 or 1, as only its sign is promised and not its size.
        EXPECT_EQ((result > 0) - (result < 0), o.sign) << o.key;
    }
}

TEST_F(ApplRefTest, RangeWithoutBaseReferenceFollowsTheAttribute)
{
    // The two limits come from different places. A sequence type (DS_) gives the maximum many and
    // a single type (DT_) gives 1, while the obligatory flag raises the minimum from 0 to 1. An
    // obligatory DS_LONG thus yields {1, many}.
    struct Case {
        DataType type;
        bool obligatory;
        RelationRange expected;
    } cases[] = {
        {DS_LONGLONG, false, {0, kMany}},
        {DS_LONG, true, {1, kMany}},
        {DT_LONG, true, {1, 1}},
        {DT_LONGLONG, false, {0, 1}},
    };
    Model model;
    ApplElem *meas = model.element("Meas");
    for (const Case &c : cases) {
        Ref<ApplRef> ref(AR_Create("rel", "Chan"));
        Model::attribute(meas, "chan", c.type, ref, c.obligatory);
        RelationRange *range = AR_GetRelationRange(ref);
        ASSERT_NE(range, nullptr);
        EXPECT_EQ(*range, c.expected) << DataTypeToName(c.type);
        // Filled in place: the stored range is the one handed out.
        EXPECT_EQ(AR_GetRelationRange(ref), range);
    }
}

TEST_F(ApplRefTest, BaseReferenceDecidesTypeAndRelationship)
{
    BasePair base(kFather, kFatherChild, {0, 1}, {0, kMany});
    Ref<ApplRef> ref(AR_Create("parent", nullptr));
    // Type and relationship are first set to values that clash with the base, so the checks below
    // show that the base wins over what was stored earlier.
    AR_SetRelationType(ref, kInfo);
    AR_SetRelationship(ref, kInfoTo);
    ASSERT_TRUE(AR_SetBaseRef(ref, base.ref));
    EXPECT_EQ(AR_GetRelationType(ref), kFatherChild);
    EXPECT_EQ(AR_GetRelationship(ref), kFather);
    EXPECT_EQ(AR_GetInvRelationship(ref), kChild);
    EXPECT_STREQ(AR_GetBaseRefName(ref), "base");

    ERR_Reset();
    // With a base reference in place a setter accepts only the value the base already has. A
    // different one is refused and leaves the old value, while repeating the same one succeeds, as
    // the last two lines show.
    EXPECT_FALSE(AR_SetRelationship(ref, kChild));
    EXPECT_EQ(last_report(), (Reported{AO_HAS_BASE_RELATION, "parent"}));
    EXPECT_FALSE(AR_SetRelationType(ref, kInfo));
    EXPECT_EQ(AR_GetRelationship(ref), kFather);
    EXPECT_TRUE(AR_SetRelationship(ref, kFather));
    EXPECT_TRUE(AR_SetRelationType(ref, kFatherChild));
}

TEST_F(ApplRefTest, InverseRelationshipWithoutBaseReference)
{
    // The pairs work in both directions, and kInfoRel is its own inverse. Asking for the inverse
    // twice leads back to the start.
    const struct {
        int32_t relationship, inverse;
    } cases[] = {{kFather, kChild},    {kChild, kFather},      {kInfoTo, kInfoFrom},  {kInfoFrom, kInfoTo},
                 {kInfoRel, kInfoRel}, {kSupertype, kSubtype}, {kSubtype, kSupertype}};
    Ref<ApplRef> ref(AR_Create("rel", nullptr));
    for (const auto &c : cases) {
        AR_SetRelationship(ref, c.relationship);
        EXPECT_EQ(AR_GetInvRelationship(ref), c.inverse) << c.relationship;
    }
    ERR_Reset();
    // One past kSubtype, the highest relationship known here. The inverse is then -1, and the
    // report carries both the number and the name of the reference.
    AR_SetRelationship(ref, 7);
    EXPECT_EQ(AR_GetInvRelationship(ref), -1);
    EXPECT_EQ(last_report(), (Reported{AO_UNKNOWN_RELATIONSHIP, "relationship 7 of reference rel"}));
}

TEST_F(ApplRefTest, SetRelationRangeNarrowsWithinTheBaseAndFitsTheAttribute)
{
    Model model;
    // The id type is DT_LONG so that it matches the DS_LONG attribute below: the single type
    // chosen when the range narrows is taken from the element's id.
    ApplElem *meas = model.element("Meas", DT_LONG);
    {
        BasePair wide(kInfoTo, kInfo, {0, kMany}, {0, kMany});
        Ref<ApplRef> ref(AR_Create("rel", "Chan"));
        ApplAttr *attr = Model::attribute(meas, "wide", DS_LONG, ref);
        AR_SetBaseRef(ref, wide.ref);
        const RelationRange one{1, 1};
        // {1, 1} lies within the base's {0, many}, so it is accepted. Its maximum of 1 also turns
        // the attribute from a sequence into a single value; setting many again turns it back.
        EXPECT_TRUE(AR_SetRelationRange(ref, &one));
        EXPECT_EQ(*AR_GetRelationRange(ref), one);
        EXPECT_EQ(AA_GetDataType(attr), DT_LONG);  // the element's id data type
        const RelationRange many{0, kMany};
        EXPECT_TRUE(AR_SetRelationRange(ref, &many));
        EXPECT_EQ(AA_GetDataType(attr), DS_LONG);
    }
    {
        BasePair narrow(kInfoTo, kInfo, {1, 1}, {0, kMany});
        Ref<ApplRef> ref(AR_Create("rel", "Chan"));
        ApplAttr *attr = Model::attribute(meas, "narrow", DT_LONG, ref);
        AR_SetBaseRef(ref, narrow.ref);
        // A copy, not the pointer: the getter hands out the stored range itself, so comparing
        // through a kept pointer would compare the range with itself and never fail.
        const RelationRange before = *AR_GetRelationRange(ref);
        // Each range breaks one limit of the base's {1, 1}: the first has a minimum of 0, below 1,
        // and the second a maximum above 1.
        for (RelationRange wider : {RelationRange{0, 1}, RelationRange{1, kMany}}) {
            ERR_Reset();
            EXPECT_FALSE(AR_SetRelationRange(ref, &wider));
            // The report names the attribute, "narrow", and not the reference, "rel". Where a
            // reference has no attribute, as in the other tests of this error, its own name is
            // reported.
            EXPECT_EQ(last_report(), (Reported{AO_HAS_BASE_RELATION, "narrow"}));
            EXPECT_EQ(*AR_GetRelationRange(ref), before);
        }
        EXPECT_EQ(AA_GetDataType(attr), DT_LONG);
    }
}

TEST_F(ApplRefTest, SetBaseRefTakesTheBaseRangeAndGivesAnUntypedAttributeItsType)
{
    Model model;
    ApplElem *meas = model.element("Meas", DT_LONGLONG);
    BasePair many(kInfoFrom, kInfo, {0, kMany}, {0, 1});
    // Influence runs both ways. An attribute without a type gets one from the base's maximum and
    // the element's id type, while an attribute with a type keeps it and limits the range instead:
    // base {0, many} on a DT_LONGLONG attribute becomes {0, 1}.
    struct Case {
        DataType type;
        DataType typeAfter;
        RelationRange range;
    } cases[] = {
        {DT_UNKNOWN, DS_LONGLONG, {0, kMany}},  // the sequence of the element's id type
        {DT_LONGLONG, DT_LONGLONG, {0, 1}},     // one id: maximum 1
        {DS_LONG, DS_LONG, {0, kMany}},
    };
    for (const Case &c : cases) {
        Ref<ApplRef> ref(AR_Create("rel", "Chan"));
        ApplAttr *attr = Model::attribute(meas, "chan", c.type, ref);
        EXPECT_TRUE(AR_SetBaseRef(ref, many.ref));
        EXPECT_EQ(AA_GetDataType(attr), c.typeAfter) << DataTypeToName(c.type);
        EXPECT_EQ(*AR_GetRelationRange(ref), c.range) << DataTypeToName(c.type);
    }
    // A range already set stays.
    Ref<ApplRef> set(AR_Create("rel", "Chan"));
    const RelationRange one{1, 1};
    // Setting the range before the base reference is what matters here, because the base fills in
    // only a range that is still unset.
    AR_SetRelationRange(set, &one);
    AR_SetBaseRef(set, many.ref);
    EXPECT_EQ(*AR_GetRelationRange(set), one);
}

TEST_F(ApplRefTest, InverseRangeChecksTheBaseInverse)
{
    // The inverse setter checks against the range of the base's inverse, {0, many}, and not
    // against the base's own {1, 1}.
    BasePair base(kFather, kFatherChild, {1, 1}, {0, kMany});
    Ref<ApplRef> ref(AR_Create("rel", nullptr));
    AR_SetBaseRef(ref, base.ref);
    const RelationRange one{1, 1}, below{kNotSet, 1};
    EXPECT_TRUE(AR_SetInvRelationRange(ref, &one));
    EXPECT_EQ(*AR_GetInvRelationRange(ref), one);
    ERR_Reset();
    // 0xFFFE is -2 as a signed number: below the base minimum 0.
    EXPECT_FALSE(AR_SetInvRelationRange(ref, &below));
    EXPECT_EQ(last_report(), (Reported{AO_HAS_BASE_RELATION, "rel"}));

    BasePair lone(kInfoTo, kInfo, {0, 1}, {0, 1});
    // Cuts the link from the base to its inverse, so there is no range to check against. The
    // setter then returns FALSE without reporting an error, and callers have to look at the result
    // itself.
    BR_SetInvReference(lone.ref, nullptr);
    Ref<ApplRef> without(AR_Create("rel", nullptr));
    AR_SetBaseRef(without, lone.ref);
    ERR_Reset();
    EXPECT_FALSE(AR_SetInvRelationRange(without, &one));
    EXPECT_FALSE(ERR_isOccured());
}

TEST_F(ApplRefTest, TargetKeepsTheReferenceUntilOnlyItsListHoldsIt)
{
    Model model;
    ApplElem *target = model.element("Chan");
    // A plain pointer instead of a Ref, because this test gives up its references by hand and the
    // object is gone before the scope ends.
    ApplRef *ref = AR_Create("rel", nullptr);
    ASSERT_TRUE(AR_SetTargetApplElem(ref, target));
    EXPECT_EQ(take(AR_GetTargetApplElemName(ref, FALSE)), "Chan");
    EXPECT_EQ(AR_GetTargetId(ref), AE_GetId(target));
    EXPECT_EQ(listings(target, ref), 1);
    // One reference from AR_Create and one held by the target's list.
    EXPECT_EQ(count_of(ref), 2);
    AR_IncreaseRef(ref);
    EXPECT_TRUE(AR_Delete(ref));  // 2 left: lives
    EXPECT_EQ(count_of(ref), 2);
    EXPECT_EQ(AR_GetRelationType(ref), -1);

    // A new target takes the reference from the old one's list.
    ApplElem *other = model.element("Other");
    ASSERT_TRUE(AR_SetTargetApplElem(ref, other));
    EXPECT_EQ(listings(target, ref), 0);
    EXPECT_EQ(listings(other, ref), 1);
    // The old list gives its reference back and the new one takes its own, so the count is 2
    // again.
    EXPECT_EQ(count_of(ref), 2);
    EXPECT_EQ(take(AR_GetTargetApplElemName(ref, FALSE)), "Chan");  // the name given first stays

    // Down to the list's own reference: destroyed, and out of the list.
    const int32_t targetCount = count_of(other);
    // The count goes from 2 to 1, and the one left is the list's. AR_Delete treats that as unused
    // and destroys the object, so afterwards the pointer serves only as an address to search for.
    EXPECT_TRUE(AR_Delete(ref));
    EXPECT_EQ(listings(other, ref), 0);
    EXPECT_EQ(count_of(other), targetCount - 1);
}

TEST_F(ApplRefTest, NoTargetUnhooksAndTheReferenceLivesOn)
{
    Model model;
    ApplElem *target = model.element("Chan");
    Ref<ApplRef> ref(AR_Create("rel", nullptr));
    AR_SetTargetApplElem(ref, target);
    ASSERT_TRUE(AR_SetTargetApplElem(ref, nullptr));
    EXPECT_EQ(listings(target, ref), 0);
    // Only the Ref's own reference is left; a 2 here would mean that the list had dropped the
    // entry without releasing it.
    EXPECT_EQ(count_of(ref), 1);
    EXPECT_EQ(Ref<ApplElem>(AR_GetAvailableTargetApplElem(ref)).get(), nullptr);
}

TEST_F(ApplRefTest, TargetIsLookedUpInTheEnvironmentWithoutBeingStored)
{
    Model model;
    ApplElem *meas = model.element("Meas");
    ApplElem *chan = model.element("Chan");
    Ref<ApplRef> byName(AR_Create("rel", "Chan"));
    // The lookup needs the way from the reference through its attribute and element to the
    // environment, so both references are attached to Meas.
    Model::attribute(meas, "byName", DT_LONG, byName);
    Ref<ApplRef> byId(AR_Create("rel", nullptr));
    AR_SetTargetId(byId, AE_GetId(chan));
    Model::attribute(meas, "byId", DT_LONG, byId);

    for (ApplRef *ref : {byName.get(), byId.get()}) {
        Ref<ApplElem> found(AR_GetTargetApplElem(ref));
        EXPECT_EQ(found.get(), chan);
        // This getter reports only a target that has been set. It still gives null after the
        // successful lookup above, so each AR_GetTargetApplElem call has to search again.
        EXPECT_EQ(Ref<ApplElem>(AR_GetAvailableTargetApplElem(ref)).get(), nullptr);
    }
    // The name follows from the id.
    EXPECT_EQ(take(AR_GetTargetApplElemName(byId, FALSE)), "Chan");

    Ref<ApplRef> loose(AR_Create("rel", "Chan"));  // no attribute, no environment
    EXPECT_EQ(Ref<ApplElem>(AR_GetTargetApplElem(loose)).get(), nullptr);
}

TEST_F(ApplRefTest, RefPosIsThePositionOfItsAttribute)
{
    Model model;
    ApplElem *meas = model.element("Meas");  // position 0: Id
    Ref<ApplRef> first(AR_Create("a", "Chan")), second(AR_Create("b", "Chan"));
    Model::attribute(meas, "a", DT_LONG, first);
    Model::attribute(meas, "b", DT_LONG, second);
    EXPECT_EQ(AR_GetRefPos(first), 1);
    EXPECT_EQ(AR_GetRefPos(second), 2);
}

// Meas holds a sequence of Chan ids ("channels"), Chan one Meas id
// ("meas"), each naming the other's attribute as its inverse.
class InversePair : public ApplRefTest {
protected:
    void SetUp() override
    {
        ApplRefTest::SetUp();
        meas = model.element("Meas");
        chan = model.element("Chan");
        channels = AR_Create("channels", "Chan");
        back = AR_Create("meas", "Meas");
        channelsAttr = Model::attribute(meas, "channels", DS_LONGLONG, channels);
        backAttr = Model::attribute(chan, "meas", DT_LONGLONG, back);
        // Targets are set once both attributes exist, so each side can already be reached from the
        // other's element when the two are linked.
        AR_SetTargetApplElem(channels, chan);
        AR_SetTargetApplElem(back, meas);
        // Called for their effect: the first read fills in and stores the range, {0, many} for
        // channels and {0, 1} for back. The inverse range tests build on these stored values.
        AR_GetRelationRange(channels);
        AR_GetRelationRange(back);
    }
    void TearDown() override
    {
        releaseRef(channels);
        releaseRef(back);
    }

    // As a member the model is built before SetUp and destroyed after TearDown, so the borrowed
    // element and attribute pointers below stay valid for the whole test.
    Model model;
    ApplElem *meas = nullptr, *chan = nullptr;
    ApplRef *channels = nullptr, *back = nullptr;
    ApplAttr *channelsAttr = nullptr, *backAttr = nullptr;
};

TEST_F(InversePair, FoundByInverseNameMakesTheSequenceSideVirtual)
{
    AR_SetInvName(channels, "meas");
    Ref<ApplRef> inverse(AR_GetInvReference(channels));
    EXPECT_EQ(inverse.get(), back);
    // Of the two sides the one with the sequence becomes virtual, while the side with the single
    // id does not. The next test gets the same outcome when asking from the other side.
    EXPECT_TRUE(AA_IsVirtual(channelsAttr));
    EXPECT_FALSE(AA_IsVirtual(backAttr));
}

TEST_F(InversePair, FoundWithoutInverseNameByPointingBack)
{
    Ref<ApplRef> inverse(AR_GetInvReference(back));
    EXPECT_EQ(inverse.get(), channels);
    EXPECT_TRUE(AA_IsVirtual(channelsAttr));
    EXPECT_FALSE(AA_IsVirtual(backAttr));
}

TEST_F(InversePair, PrefersTheReferenceOfTheSameNameWhateverItsPlace)
{
    // A second reference of Chan back to Meas, before and after the one of
    // the same relation name.
    Ref<ApplRef> stray(AR_Create("other", "Meas"));
    Model::attribute(chan, "stray", DT_LONGLONG, stray);
    AR_SetTargetApplElem(stray, meas);
    // No inverse name is set, and both back and stray point at Meas. Sharing the name "channels"
    // with the reference asked about is what singles out back.
    AR_SetName(back, "channels");
    Ref<ApplRef> inverse(AR_GetInvReference(channels));
    EXPECT_EQ(inverse.get(), back);
}

TEST_F(InversePair, InverseRangeComesFromTheInverseAndIsPassedBack)
{
    // Each side reports the other's own range: channels gets {0, 1} from back, and back gets {0,
    // many} from channels. As one maximum is 1, the relation is not N:M.
    EXPECT_EQ(*AR_GetInvRelationRange(channels), (RelationRange{0, 1}));
    EXPECT_EQ(*AR_GetInvRelationRange(back), (RelationRange{0, kMany}));
    EXPECT_FALSE(AR_isNtoMReference(channels));

    // N:M: both maxima many.  Setting the target fills the inverse range
    // from the references back, so the range there is set first.
    const RelationRange many{0, kMany};
    AA_SetDataType(backAttr, DS_LONGLONG);
    // Changing the data type alone is not enough, because SetUp has already stored {0, 1} for back
    // and a stored range is not derived again.
    AR_SetRelationRange(back, &many);
    Ref<ApplRef> nm(AR_Create("nm", nullptr));
    Model::attribute(meas, "nm", DS_LONGLONG, nm);
    AR_SetTargetApplElem(nm, chan);
    AR_SetInvName(nm, "meas");
    EXPECT_TRUE(AR_isNtoMReference(nm));
}

TEST_F(InversePair, RelNameOfTheInverseSideIsItsInverse)
{
    AR_SetInvName(back, "channels");
    AR_SetIsInverseRef(back, TRUE);
    EXPECT_EQ(take(AR_GetRelName(back, FALSE)), "channels");
    EXPECT_STREQ(AR_GetRelName(channels, TRUE), "channels");
    AR_SetName(channels, nullptr);
    // The name is read from the inverse reference itself. back still has "channels" as its inverse
    // name, but that text does not stand in when the inverse has no name.
    EXPECT_EQ(AR_GetRelName(back, TRUE), nullptr);
}

TEST_F(InversePair, NoTargetNoInverse)
{
    Ref<ApplRef> loose(AR_Create("channels", "Chan"));
    Model::attribute(meas, "loose", DS_LONG, loose);
    ERR_Reset();
    // Only the target's name is known here, and no target has been set. That counts as having no
    // inverse and not as an error, even though an element called "Chan" exists in the environment.
    EXPECT_EQ(AR_GetInvReference(loose), nullptr);
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_EQ(*AR_GetInvRelationRange(loose), (RelationRange{kNotSet, kNotSet}));
}

TEST_F(ApplRefTest, CopyTakesTheRelationButNotItsPlace)
{
    Model model;
    ApplElem *meas = model.element("Meas");
    ApplElem *chan = model.element("Chan");
    BasePair base(kInfoTo, kInfo, {0, kMany}, {0, kMany});
    Ref<AccessControlList> acl(ACL_Create());
    Ref<ApplRef> ref(AR_Create("rel", "Chan"));
    Model::attribute(meas, "rel", DS_LONG, ref);
    AR_SetTargetApplElem(ref, chan);
    AR_SetBaseRef(ref, base.ref);
    AR_SetInvName(ref, "inv");
    AR_SetObligatory(ref, TRUE);
    AR_SetIsInverseRef(ref, TRUE);
    // Nonzero with an all-zero low byte: were the value cut to 8 bits on its way, the flag would
    // read as unset in the copy.
    AR_SetUseForInitialRights(ref, 0x100);
    AR_SetAccessControlList(ref, acl);
    // Within the base inverse's {0, many}, so the setter accepts it, yet different from it, so the
    // copy can't get this value merely by taking the base's range.
    const RelationRange inverse{1, kMany};
    AR_SetInvRelationRange(ref, &inverse);

    Ref<ApplRef> copy(AR_Copy(ref));
    ASSERT_NE(copy.get(), nullptr);
    EXPECT_EQ(take(AR_GetName(copy, FALSE)), "rel");
    EXPECT_EQ(take(AR_GetTargetApplElemName(copy, FALSE)), "Chan");
    EXPECT_STREQ(AR_GetInvName(copy), "inv");
    // The text is equal but the address differs, so each reference owns its inverse name. The base
    // reference, in contrast, is the same object in both.
    EXPECT_NE(AR_GetInvName(copy), AR_GetInvName(ref));
    EXPECT_EQ(Ref<BaseRef>(AR_GetBaseRef(copy)).get(), base.ref);
    EXPECT_EQ(*AR_GetRelationRange(copy), *AR_GetRelationRange(ref));
    EXPECT_EQ(*AR_GetInvRelationRange(copy), inverse);
    EXPECT_TRUE(AR_IsObligatory(copy));
    EXPECT_TRUE(AR_IsInverseRef(copy));
    EXPECT_TRUE(AR_UseForInitialRights(copy));
    EXPECT_TRUE(AR_IsSelected(copy));
    // What ties the original to its place is left out: the target, the attribute, the access
    // control list and the target id. The copy has to be attached and given a target before it can
    // act as a model reference.
    EXPECT_EQ(Ref<ApplElem>(AR_GetAvailableTargetApplElem(copy)).get(), nullptr);
    EXPECT_EQ(Ref<ApplAttr>(AR_GetApplAttr(copy)).get(), nullptr);
    EXPECT_EQ(Ref<AccessControlList>(AR_GetAccessControlList(copy)).get(), nullptr);
    EXPECT_EQ(AR_GetTargetId(copy), 0);
    // Locals are released in reverse order, so acl goes before the model. Taking the list off here
    // means that the reference no longer points at it by then.
    AR_SetAccessControlList(ref, nullptr);
}

TEST_F(ApplRefTest, PrintWritesOneLineWithTheRanges)
{
    Ref<ApplRef> ref(AR_Create("rel", "Chan"));
    AR_SetRelationship(ref, kChild);
    const RelationRange range{1, kMany};
    AR_SetRelationRange(ref, &range);
    const std::string plain = trace_text([&] { EXPECT_TRUE(AR_Print(ref)); });
    // The maximum 0xFFFF is printed as the word MANY. The unset inverse range further down has no
    // such word and appears as the signed value -2 for each limit.
    EXPECT_EQ(plain, "\tAPPLREF 0 reference Chan child with rel name rel\n\trelation range [1:MANY]\n");

    AR_SetInvName(ref, "back");
    const std::string withInverse = trace_text([&] { EXPECT_TRUE(AR_Print(ref)); });
    EXPECT_NE(withInverse.find("relation range [1:MANY]\n\tinverse relation back with range [-2:-2]\n"),
              std::string::npos)
        << withInverse;
}

TEST_F(ApplRefTest, TextSettersCopyAndClear)
{
    Ref<ApplRef> ref(AR_Create("rel", "Chan"));
    char name[] = "other";
    ASSERT_TRUE(AR_SetName(ref, name));
    // Changing the caller's buffer after the call shows that the setter stored its own copy.
    name[0] = 'X';
    EXPECT_STREQ(AR_GetName(ref, TRUE), "other");
    EXPECT_TRUE(AR_SetName(ref, ""));
    EXPECT_EQ(AR_GetName(ref, TRUE), nullptr);
    EXPECT_TRUE(AR_SetInvName(ref, "inv"));
    EXPECT_TRUE(AR_SetInvName(ref, nullptr));
    EXPECT_EQ(AR_GetInvName(ref), nullptr);
    EXPECT_TRUE(AR_SetTargetApplElemName(ref, nullptr));
    ERR_Reset();
    // The name can come from the stored text, a set target or a target id. With the text cleared
    // and the others never set, the getter returns null and, unlike the getters for the other
    // names, also reports AO_NO_OBJECT.
    EXPECT_EQ(AR_GetTargetApplElemName(ref, TRUE), nullptr);  // nothing to name it by
    EXPECT_EQ(ERR_GetLast(), AO_NO_OBJECT);
}

}  // namespace

}  // namespace appl_ref_test
