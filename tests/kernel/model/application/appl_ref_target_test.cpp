// Reference targets: setting the target of an application reference derives
// its base reference, relation and ranges from the base model and pairs it
// with its inverse; the relation then enters the element lists, and a
// missing inverse can be created.  Small models built through the kernel's
// own create routines, with hand-made base elements where they matter.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "relation_range_print.h"
#include "support/test_support.h"

namespace appl_ref_target_test {

namespace {

using namespace ivtest;

constexpr int32_t kFather = 0, kChild = 1, kInfoTo = 2, kInfoFrom = 3, kInfoRel = 4;
constexpr int32_t kFatherChild = 0, kInfo = 1;
constexpr uint16_t kMany = 0xFFFF;

// Whether the list (given back here) holds the object, and how often.
int count_in(ObjectList *list, void *object)
{
    int n = 0;
    for (int32_t i = 0; i < ObjectListGetCount(list); ++i) {
        void *entry = ObjectListGet(list, i);
        n += entry == object;
        releaseRef(entry);
    }
    ObjectListDelete(list);
    return n;
}

int successors(ApplElem *of, ApplElem *e) { return count_in(AE_ListSuccessors(of), e); }
int predecessors(ApplElem *of, ApplElem *e) { return count_in(AE_ListPredecessors(of), e); }
// How often the element's referencing objects hold the object: its
// connected objects less its predecessors and successors.
int connected(ApplElem *of, void *o)
{
    Collection *all = AE_GetConnected(of);
    const int n = count_in(COL_GetObjectList(all, 0, COL_GetCount(all) - 1), o);
    releaseRef(all);
    return n - count_in(AE_ListPredecessors(of), o) - count_in(AE_ListSuccessors(of), o);
}

// A base model built by hand: base elements by id, relations between them
// paired with their inverses.  The model keeps everything it makes.
class BaseModel {
public:
    ~BaseModel()
    {
        // The references hold their targets and inverses: let go first.
        for (BaseRef *r : refs_) {
            BR_SetInvReference(r, nullptr);
            BR_SetTargetBaseElem(r, nullptr);
        }
        for (BaseRef *r : refs_)
            releaseRef(r);
        for (BaseElem *e : elements_)
            releaseRef(e);
    }
    BaseElem *element(int32_t id)
    {
        BaseElem *e = BE_Create(("Base" + std::to_string(id)).c_str());
        BE_SetId(e, id);
        BE_SetIvrelId(e, 1000 + id);
        elements_.push_back(e);
        return e;
    }
    // A relation from one base element to another (and its inverse back).
    BaseRef *relate(BaseElem *from, BaseElem *to, int32_t relationship, int32_t type, RelationRange range,
                    RelationRange inverseRange)
    {
        BaseRef *r = make(from, to, "rel", relationship, type, range);
        const int32_t inverse = relationship == kFather ? kChild : relationship == kChild ? kFather : relationship;
        BaseRef *back = make(to, from, "rel_inverse", inverse, type, inverseRange);
        BR_SetInvReference(r, back);
        BR_SetInvReference(back, r);
        return r;
    }

private:
    BaseRef *make(BaseElem *from, BaseElem *to, const char *name, int32_t relationship, int32_t type,
                  RelationRange range)
    {
        BaseRef *r = BR_Create(name);
        BR_SetTargetBaseElem(r, to);
        BR_SetRelationship(r, relationship);
        BR_SetType(r, type);
        BR_SetRelationRange(r, &range);
        BE_AddReference(from, r, TRUE);
        refs_.push_back(r);
        return r;
    }
    std::vector<BaseElem *> elements_;
    std::vector<BaseRef *> refs_;
};

// Application elements in one environment, each with a long id.
class Model {
public:
    Model() : env_(ENV_Create("env", nullptr)), idBase_(BA_Create("id"))
    {
        BA_SetDataTypeByName(idBase_, "DT_LONGLONG");
    }
    ~Model()
    {
        for (ApplRef *r : refs_)
            releaseRef(r);
        releaseRef(idBase_);
        releaseRef(env_);
    }
    ApplElem *element(const char *name, BaseElem *base = nullptr)
    {
        ApplElem *e = AE_Create(name, base);
        ApplAttr *id = AA_Create("Id", idBase_);
        AA_SetDataType(id, DT_LONGLONG);
        AE_AddAttribute(e, id, TRUE);
        releaseRef(id);
        AE_SetEnvironment(e, env_);
        ENV_AddApplElem(env_, e);
        releaseRef(e);
        return e;
    }
    // A reference attribute of the element to the target name, with the
    // inverse name given (none: nullptr).
    ApplRef *reference(ApplElem *e, const char *name, const char *targetName, DataType type,
                       const char *invName = nullptr, bool obligatory = false)
    {
        ApplRef *r = AR_Create(name, targetName);
        refs_.push_back(r);
        if (invName)
            AR_SetInvName(r, invName);
        ApplAttr *attr = AA_Create(name, nullptr);
        AA_SetDataType(attr, type);
        AA_SetObligatory(attr, obligatory);
        AA_SetReference(attr, r);
        AE_AddAttribute(e, attr, TRUE);
        releaseRef(attr);
        return r;
    }
    Environment *env() const { return env_; }

private:
    Environment *env_;
    BaseAttr *idBase_;
    std::vector<ApplRef *> refs_;
};

bool is_virtual(ApplRef *r)
{
    ApplAttr *attr = AR_GetApplAttr(r);
    const bool result = AA_IsVirtual(attr);
    releaseRef(attr);
    return result;
}

class ApplRefTargetTest : public KernelTest {};

// A sub-test's one id to its test, with the base model's FATHER relation:
// the relation, its ranges and the element lists come from the base model.
TEST_F(ApplRefTargetTest, FatherRelationFromTheBaseModelEntersTheListsOnce)
{
    BaseModel base;
    BaseElem *b2 = base.element(2), *b36 = base.element(36);
    base.relate(b2, b36, kFather, kFatherChild, {1, 1}, {0, kMany});
    Model model;
    ApplElem *run = model.element("Run", b2);
    ApplElem *project = model.element("Project", b36);
    ApplRef *ref = model.reference(run, "project", "Project", DT_LONG);

    ASSERT_TRUE(AR_SetTargetApplElem(ref, project));
    EXPECT_EQ(AR_GetRelationType(ref), kFatherChild);
    EXPECT_EQ(AR_GetRelationship(ref), kFather);
    EXPECT_EQ(*AR_GetRelationRange(ref), (RelationRange{1, 1}));
    EXPECT_EQ(*AR_GetInvRelationRange(ref), (RelationRange{0, kMany}));
    EXPECT_EQ(connected(project, ref), 1);

    EXPECT_TRUE(AR_UpdateApplElems(ref, project, run));
    EXPECT_EQ(successors(project, run), 1);
    EXPECT_EQ(predecessors(run, project), 1);
    EXPECT_FALSE(AR_UpdateApplElems(ref, project, run));
    EXPECT_EQ(successors(project, run), 1);
    EXPECT_EQ(predecessors(run, project), 1);
}

// The base reference of the target's reference of the same relation name
// gives this one its inverse; a relation of the base model between the two
// base elements wins when the pair is checked.
TEST_F(ApplRefTargetTest, BaseReferenceComesFromTheInverseSideUnlessTheBaseModelRelatesThePair)
{
    BaseModel base;
    BaseElem *b2 = base.element(2), *b36 = base.element(36);
    base.relate(b2, b36, kFather, kFatherChild, {1, 1}, {0, kMany});
    BaseElem *b3 = base.element(3), *b4 = base.element(4);
    BaseRef *other = base.relate(b3, b4, kChild, kFatherChild, {0, kMany}, {0, 1});
    Model model;
    ApplElem *run = model.element("Run", b2);
    ApplElem *project = model.element("Project", b36);
    // The base model's own relation between the two then replaces it when
    // the pair is checked: without one the inverse side's stays.
    ApplElem *loose = model.element("Loose", base.element(5));
    ApplElem *free = model.element("Free", base.element(6));
    ApplRef *freeBack = model.reference(free, "link", "Loose", DS_LONG);
    AR_SetBaseRef(freeBack, other);
    ApplRef *looseRef = model.reference(loose, "link", "Free", DT_LONG);
    ASSERT_TRUE(AR_SetTargetApplElem(looseRef, free));
    BaseRef *looseBase = AR_GetBaseRef(looseRef);
    BaseRef *otherInverse = BR_GetInvReference(other);
    EXPECT_EQ(looseBase, otherInverse);
    EXPECT_EQ(AR_GetRelationship(looseRef), kFather);
    releaseRef(looseBase);
    releaseRef(otherInverse);

    ApplRef *back = model.reference(project, "link", "Run", DS_LONG);
    AR_SetBaseRef(back, other);
    ApplRef *ref = model.reference(run, "link", "Project", DT_LONG);
    ASSERT_TRUE(AR_SetTargetApplElem(ref, project));
    BaseRef *taken = AR_GetBaseRef(ref);
    BaseRef *expected = BR_GetInvReference(other);
    EXPECT_NE(taken, expected);
    EXPECT_STREQ(BR_GetName(taken, TRUE), "rel");
    EXPECT_EQ(AR_GetRelationship(ref), kFather);
    releaseRef(taken);
    releaseRef(expected);
}

// A reference without a relation name (an empty one is kept as none) takes
// no base reference from the inverse side, even when its inverse name finds
// a reference there that has one: its data type decides.
TEST_F(ApplRefTargetTest, EmptyRelationNameTakesNoBaseReferenceFromTheInverseSide)
{
    BaseModel base;
    BaseRef *other = base.relate(base.element(3), base.element(4), kChild, kFatherChild, {0, kMany}, {0, 1});
    Model model;
    ApplElem *loose = model.element("Loose", base.element(5));
    ApplElem *free = model.element("Free", base.element(6));
    ApplRef *freeBack = model.reference(free, "link", "Loose", DS_LONG);
    AR_SetBaseRef(freeBack, other);
    ASSERT_TRUE(AR_SetTargetApplElem(freeBack, loose));
    ApplRef *ref = model.reference(loose, "to_free", "Free", DT_LONG, "link");
    ASSERT_TRUE(AR_SetName(ref, ""));
    ASSERT_TRUE(AR_SetTargetApplElem(ref, free));
    BaseRef *taken = AR_GetBaseRef(ref);
    EXPECT_EQ(taken, nullptr);
    releaseRef(taken);
    EXPECT_EQ(AR_GetRelationType(ref), kInfo);
    EXPECT_EQ(AR_GetRelationship(ref), kInfoTo);
}

// Without a base relation the attribute's data type decides.
TEST_F(ApplRefTargetTest, WithoutBaseRelationTheDataTypeDecides)
{
    struct Case {
        DataType type;
        bool obligatory;
        int32_t relationship;
        RelationRange range;
        uint32_t warning;
    };
    const Case cases[] = {
        {DT_LONG, false, kInfoTo, {0, 1}, 0},
        {DT_LONGLONG, true, kInfoTo, {1, 1}, 0},
        {DS_LONG, false, kInfoFrom, {0, kMany}, 0},
        {DT_STRING, false, kFather, {0, AR_RANGE_NOT_SET}, AO_NOT_IMPLEMENTED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        BaseModel base;
        Model model;
        ApplElem *meas = model.element("Meas", base.element(3));
        ApplElem *unit = model.element("Unit", base.element(13));
        ApplRef *ref = model.reference(meas, "unit", "Unit", c.type, nullptr, c.obligatory);
        ERR_Reset();
        ASSERT_TRUE(AR_SetTargetApplElem(ref, unit));
        BaseRef *none = AR_GetBaseRef(ref);
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(AR_GetRelationType(ref), kInfo);
        EXPECT_EQ(AR_GetRelationship(ref), c.relationship);
        if (c.warning) {
            EXPECT_EQ(last_report().code, c.warning);
            EXPECT_EQ(last_parameter(), "Datatype DT_STRING");
        } else {
            EXPECT_EQ(*AR_GetRelationRange(ref), c.range);
        }
    }
}

// A one-id reference of a sub-test (base 36) to a test or sub-test makes it
// a test (base 2) when the base model has one below; else a warning.
TEST_F(ApplRefTargetTest, SubTestWithOneIdToATestBecomesATest)
{
    for (const bool testBelow : {false, true}) {
        SCOPED_TRACE(testBelow);
        BaseModel base;
        BaseElem *b36 = base.element(36), *b2 = base.element(2);
        if (testBelow)
            base.relate(b36, b2, kChild, kFatherChild, {0, kMany}, {1, 1});
        else
            base.relate(b36, b2, kInfoTo, kInfo, {0, 1}, {0, kMany});
        Model model;
        ApplElem *sub = model.element("Sub", b36);
        ApplElem *top = model.element("Top", b2);
        ApplRef *ref = model.reference(sub, "top", "Top", DT_LONG);
        AR_SetName(ref, nullptr);  // no lookup of the inverse side
        ERR_Reset();
        ASSERT_TRUE(AR_SetTargetApplElem(ref, top));
        if (testBelow) {
            EXPECT_EQ(AE_GetBeId(sub), 2);
        } else {
            EXPECT_EQ(AE_GetBeId(sub), 36);
            EXPECT_EQ(last_report().code, AO_NOT_FOUND);
            EXPECT_EQ(last_parameter(), "Base element SubTest");
        }
    }
}

// A sequence of ids and one id naming each other: the sequence side becomes
// virtual and each side gets the other's range as its inverse range; an N:M
// INFO pair becomes INFO_REL on both sides with neither virtual.
TEST_F(ApplRefTargetTest, PairsThroughTheInverseName)
{
    struct Case {
        DataType back;
        bool channelsVirtual;
        int32_t channelsRelationship, backRelationship;
    };
    const Case cases[] = {
        {DT_LONG, true, kInfoFrom, kInfoTo},
        {DS_LONG, false, kInfoRel, kInfoRel},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.back);
        BaseModel base;
        Model model;
        ApplElem *meas = model.element("Meas", base.element(3));
        ApplElem *chan = model.element("Chan", base.element(4));
        ApplRef *channels = model.reference(meas, "channels", "Chan", DS_LONG, "meas");
        ApplRef *back = model.reference(chan, "meas", "Meas", c.back, "channels");
        ASSERT_TRUE(AR_SetTargetApplElem(channels, chan));
        ASSERT_TRUE(AR_SetTargetApplElem(back, meas));
        EXPECT_EQ(is_virtual(channels), c.channelsVirtual);
        EXPECT_FALSE(is_virtual(back));
        EXPECT_EQ(AR_GetRelationship(channels), c.channelsRelationship);
        EXPECT_EQ(AR_GetRelationship(back), c.backRelationship);
        EXPECT_EQ(*AR_GetInvRelationRange(channels), *AR_GetRelationRange(back));
        EXPECT_EQ(*AR_GetInvRelationRange(back), *AR_GetRelationRange(channels));
    }
}

// An inverse name that names nothing at the target is dropped.
TEST_F(ApplRefTargetTest, InverseNameWithoutMatchIsDropped)
{
    Model model;
    ApplElem *meas = model.element("Meas");
    ApplElem *chan = model.element("Chan");
    ApplRef *ref = model.reference(meas, "channels", "Chan", DS_LONG, "nothing");
    ASSERT_TRUE(AR_SetTargetApplElem(ref, chan));
    EXPECT_EQ(AR_GetInvName(ref), nullptr);
}

TEST_F(ApplRefTargetTest, CreateInverseMakesAVirtualAttributeOnce)
{
    struct Case {
        const char *element;
        const char *expected;
    };
    const Case cases[] = {
        {"Meas", "inv_Meas_channels"},
        {"MeasurementOfAVeryVeryLongName", "inv_MeasurementOfAVeryVeryLong"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.element);
        BaseModel base;
        Model model;
        ApplElem *meas = model.element(c.element, base.element(3));
        ApplElem *chan = model.element("Chan", base.element(4));
        ApplRef *ref = model.reference(meas, "channels", "Chan", DS_LONG);
        ASSERT_TRUE(AR_SetTargetApplElem(ref, chan));
        const int32_t before = AE_GetApplAttrCount(chan);
        ApplRef *made = AR_CreateInvReference(ref);
        ASSERT_NE(made, nullptr);
        EXPECT_STREQ(AR_GetInvName(ref), c.expected);
        EXPECT_EQ(AE_GetApplAttrCount(chan), before + 1);
        ApplAttr *attr = AE_GetApplAttrByName(chan, c.expected, 0);
        ASSERT_NE(attr, nullptr);
        EXPECT_TRUE(AA_IsVirtual(attr));
        ApplRef *carried = AA_GetReference(attr);
        EXPECT_EQ(carried, made);
        EXPECT_EQ(*AR_GetRelationRange(made), (RelationRange{0, kMany}));
        ApplElem *target = AR_GetAvailableTargetApplElem(made);
        EXPECT_EQ(target, meas);
        EXPECT_EQ(AR_GetRelationship(made), kInfoTo);  // the inverse of INFO_FROM

        ApplRef *again = AR_CreateInvReference(ref);
        EXPECT_EQ(again, made);
        EXPECT_EQ(AE_GetApplAttrCount(chan), before + 1);
        for (void *o : {static_cast<void *>(again), static_cast<void *>(target), static_cast<void *>(carried),
                        static_cast<void *>(attr), static_cast<void *>(made)})
            releaseRef(o);
    }
}

TEST_F(ApplRefTargetTest, UpdateEntersTheListsByRelationship)
{
    struct Case {
        int32_t relationship;
        int eSuccOfT, tPredOfE, tSuccOfE, ePredOfT, eInT, tInE;
    };
    const Case cases[] = {
        {kFather, 1, 1, 0, 0, 0, 0},   {kChild, 0, 0, 1, 1, 0, 0},   {kInfoTo, 0, 0, 1, 0, 1, 0},
        {kInfoFrom, 0, 0, 0, 1, 0, 1}, {kInfoRel, 0, 0, 0, 1, 0, 1}, {9, 0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.relationship);
        Model model;
        ApplElem *e = model.element("E");
        ApplElem *t = model.element("T");
        ApplRef *ref = model.reference(e, "r", "T", DT_LONG);
        AR_SetRelationship(ref, c.relationship);
        ERR_Reset();
        EXPECT_TRUE(AR_UpdateApplElems(ref, t, e));
        EXPECT_EQ(successors(t, e), c.eSuccOfT);
        EXPECT_EQ(predecessors(e, t), c.tPredOfE);
        EXPECT_EQ(successors(e, t), c.tSuccOfE);
        EXPECT_EQ(predecessors(t, e), c.ePredOfT);
        EXPECT_EQ(connected(t, e), c.eInT);
        EXPECT_EQ(connected(e, t), c.tInE);
        if (c.relationship == 9) {
            EXPECT_EQ(last_report().code, AO_INVALID_RELATION);
            EXPECT_EQ(last_parameter(), "from E to T");
        }
    }
    Model model;
    ApplElem *e = model.element("E");
    ApplRef *ref = model.reference(e, "r", "T", DT_LONG);
    expect_failing_calls({
        failing_call(
            "no target", [&] { return AR_UpdateApplElems(ref, nullptr, e); }, FALSE, AO_WRONG_ARGUMENTS,
            "AR_UpdateApplElems"),
        failing_call(
            "no element", [&] { return AR_UpdateApplElems(ref, e, nullptr); }, FALSE, AO_WRONG_ARGUMENTS,
            "AR_UpdateApplElems"),
    });
}

// Elements of one base element (tests, base 2) related FATHER in the base
// model: the side from which a sub-test (base 36) is reached through other
// tests decides.  A ladder of tests, each referring to the next two, has
// exponentially many paths; the search must still answer at once.
TEST_F(ApplRefTargetTest, SameBaseSearchDecidesAndStaysFastOnLargeModels)
{
    struct Case {
        int ladder;
        bool subTestAtStart, subTestAtEnd;
        int32_t relationType, relationship;
    };
    const Case cases[] = {
        {3, false, false, kFatherChild, kFather},  // neither side reaches one
        {3, true, false, kFatherChild, kChild},    // only this side: the inverse
        {3, true, true, kInfo, kInfoTo},           // both: no base relation
        {400, true, false, kFatherChild, kChild},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ladder);
        BaseModel base;
        BaseElem *b2 = base.element(2), *b36 = base.element(36);
        base.relate(b2, b2, kFather, kFatherChild, {0, 1}, {0, kMany});
        Model model;
        std::vector<ApplElem *> tests;
        for (int i = 0; i < c.ladder; ++i)
            tests.push_back(model.element(("T" + std::to_string(i)).c_str(), b2));
        model.element("Sub", b36);
        for (int i = 1; i < c.ladder; ++i)
            for (int j = i + 1; j <= i + 2 && j < c.ladder; ++j)
                model.reference(tests[i], ("to" + std::to_string(j)).c_str(), ("T" + std::to_string(j)).c_str(),
                                DT_LONG);
        if (c.subTestAtStart)
            model.reference(tests[0], "sub", "Sub", DT_LONG);
        if (c.subTestAtEnd)
            model.reference(tests[c.ladder - 1], "sub", "Sub", DT_LONG);
        ApplRef *ref = model.reference(tests[0], "next", "T1", DT_LONG);
        // A search that followed every path of the ladder of 400 (about
        // 1.6^400 of them) would not end within the test's time.
        ASSERT_TRUE(AR_SetTargetApplElem(ref, tests[1]));
        EXPECT_EQ(AR_GetRelationType(ref), c.relationType);
        EXPECT_EQ(AR_GetRelationship(ref), c.relationship);
    }
}

}  // namespace

}  // namespace appl_ref_target_test
