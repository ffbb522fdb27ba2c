// The routines for readers of a whole model: the attributes of an element
// lent in order, an attribute's fields read in one step, and the report of
// a reference search by name known to miss.  Each answers what the routines
// it stands for answer (AE_ListAttributes, the attribute getters,
// AE_GetApplRefByName), and changes no reference count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "ivrel_appl_attr.h"
#include "support/made_objects.h"
#include "ivrel_appl_attr_walk.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_trace.h"
#include "support/test_support.h"

namespace appl_attr_walk_test {

namespace {

using namespace ivtest;

// An element "E" of five attributes: "id" (base attribute "id", obligatory
// and unique, a unit id), "unitless" (a unit known by its name only), a
// reference "toT" to "T", an unnamed plain attribute and "plain"; and "T",
// which has no attribute list.  Every object made is given back at the end.
class ApplAttrWalk : public KernelTest, protected ivtest::MadeObjects {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        e = keep(AE_Create("E", nullptr));
        t = keep(AE_Create("T", nullptr));
        id = attribute("id", keep(BA_Create("id")));
        AA_SetDataType(id, DT_LONG);
        AA_SetObligatory(id, TRUE);
        AA_SetUnique(id, TRUE);
        AA_SetUnitId(id, 7, 1);
        unitless = attribute("unitless", nullptr);
        AA_SetDataType(unitless, DT_DOUBLE);
        AA_SetUnit(unitless, "km");
        toT = attribute("toT", nullptr);
        reference = keep(AR_Create("rel_t", "T"));
        AR_SetTargetApplElem(reference, t);
        AA_SetReference(toT, reference);
        unnamed = attribute(nullptr, nullptr);
        plain = attribute("plain", nullptr);
        AA_SetLength(plain, 12);
    }
    void TearDown() override { release_made(); }

    ApplAttr *attribute(const char *name, BaseAttr *base)
    {
        ApplAttr *a = keep(AA_Create(name, base));
        EXPECT_TRUE(AE_AddAttribute(e, a, TRUE));
        return a;
    }

    ApplElem *e, *t;
    ApplAttr *id, *unitless, *toT, *unnamed, *plain;
    ApplRef *reference;

private:
};

// The reference counts of the objects.
std::vector<int32_t> counts(const std::vector<void *> &objects)
{
    std::vector<int32_t> found;
    for (void *object : objects)
        found.push_back(static_cast<const ObjectHeader *>(object)->refCount);
    return found;
}

TEST_F(ApplAttrWalk, LendsTheListedAttributesInOrderWhateverTheRoom)
{
    ObjectList *list = AE_ListAttributes(e);
    ASSERT_NE(list, nullptr);
    const std::vector<void *> listed(list->objects, list->objects + list->count);
    ObjectListDelete(list);
    ASSERT_EQ(listed.size(), 5u);
    const std::vector<int32_t> before = counts(listed);
    for (const int32_t size : {0, 1, 4, 5, 9}) {
        SCOPED_TRACE(size);
        ApplAttr *room[10];
        std::fill(std::begin(room), std::end(room), reinterpret_cast<ApplAttr *>(&room));  // untouched
        ERR_Reset();
        EXPECT_EQ(AE_LendAttributes(e, size ? room : nullptr, size), 5);
        EXPECT_FALSE(ERR_isOccured());
        const size_t written = std::min<size_t>(static_cast<size_t>(size), listed.size());
        EXPECT_EQ(std::vector<void *>(room, room + written),
                  std::vector<void *>(listed.begin(), listed.begin() + written));
        for (size_t k = written; k < 10; ++k)
            EXPECT_EQ(room[k], reinterpret_cast<ApplAttr *>(&room)) << k;
        EXPECT_EQ(counts(listed), before);
    }
    // A removed attribute is no longer lent.
    EXPECT_TRUE(AE_RemoveAttribute(e, unnamed));
    ApplAttr *room[5] = {};
    EXPECT_EQ(AE_LendAttributes(e, room, 5), 4);
    EXPECT_EQ(std::vector<void *>(room, room + 4), (std::vector<void *>{id, unitless, toT, plain}));
}

TEST_F(ApplAttrWalk, ElementsWithoutListOrOfAnotherKindLendNothing)
{
    BaseElem *other = keep(BE_Create("Other"));
    const struct {
        const char *what;
        ApplElem *element;
        Reported reported;  // code 0: none
    } cases[] = {
        {"no attribute list", t, {}},
        {"no element", nullptr, {AO_NO_OBJECT, "Application element"}},
        {"a base element",
         reinterpret_cast<ApplElem *>(other),
         {AO_WRONG_OBJECT, "Expected: AE, input: " + std::to_string(OBJ_BASEELEM)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ApplAttr *room[2] = {};
        ERR_Reset();
        EXPECT_EQ(AE_LendAttributes(c.element, room, 2), -1);
        EXPECT_EQ(room[0], nullptr);
        if (c.reported.code == 0) {
            EXPECT_FALSE(ERR_isOccured());
        } else {
            EXPECT_EQ(last_report(), c.reported);
        }
    }
}

// The hint ahead of a walk reads and changes nothing one can see: no
// report (not even for what is no element), no count, and the element then
// reads as before.
TEST_F(ApplAttrWalk, AskingAheadReportsAndChangesNothing)
{
    ApplElem *nameless = keep(AE_Create(nullptr, nullptr));
    BaseElem *other = keep(BE_Create("Other"));
    const std::vector<void *> objects{e, t, nameless, other, id};
    const std::vector<int32_t> before = counts(objects);
    for (ApplElem *element : {e, t, nameless, static_cast<ApplElem *>(nullptr), reinterpret_cast<ApplElem *>(other),
                              reinterpret_cast<ApplElem *>(id)}) {
        ERR_Reset();
        AE_AskAhead(element);
        EXPECT_FALSE(ERR_isOccured()) << element;
    }
    EXPECT_EQ(counts(objects), before);
    EXPECT_STREQ(AE_GetName(e, TRUE), "E");
    ApplAttr *room[5] = {};
    EXPECT_EQ(AE_LendAttributes(e, room, 5), 5);
    EXPECT_EQ(room[0], id);
}

// The fields are what the getters give, where the getters give them without
// a lookup or a made name; the rest is left to the getters.
TEST_F(ApplAttrWalk, FieldsAreWhatTheGettersGive)
{
    for (ApplAttr *attribute : {id, unitless, unnamed, plain}) {
        SCOPED_TRACE(testing::Message() << static_cast<void *>(attribute));
        ApplAttrFields fields{};
        ERR_Reset();
        ASSERT_TRUE(AA_GetFields(attribute, &fields));
        EXPECT_FALSE(ERR_isOccured());
        EXPECT_FALSE(fields.hasReference);
        EXPECT_EQ(fields.dataType, AA_GetDataType(attribute));
        EXPECT_EQ(fields.length, AA_GetLength(attribute));
        EXPECT_EQ(fields.isObligatory, AA_IsObligatory(attribute));
        EXPECT_EQ(fields.isUnique, AA_IsUnique(attribute));
        EXPECT_EQ(fields.baseName, AA_GetBaseAttrName(attribute, TRUE));
        EXPECT_EQ(fields.unitIdKnown, attribute != unitless);
        if (fields.unitIdKnown) {
            const T_LONGLONG unit = AA_GetUnitId(attribute);
            EXPECT_EQ(fields.unitId.low, unit.low);
            EXPECT_EQ(fields.unitId.high, unit.high);
        }
        if (attribute == unnamed) {
            EXPECT_EQ(fields.name, nullptr) << "the getter reports the absence";
        } else {
            EXPECT_EQ(fields.name, AA_GetName(attribute, TRUE));
        }
    }
    EXPECT_STREQ(AA_GetBaseAttrName(id, TRUE), "id");
    // A reference part: itself, whether it is the attribute's own, and its
    // stored target, all lent.
    const std::vector<int32_t> before = counts({toT, reference, t});
    ApplAttrFields fields{};
    ASSERT_TRUE(AA_GetFields(toT, &fields));
    EXPECT_TRUE(fields.hasReference);
    EXPECT_EQ(fields.reference, reference);
    EXPECT_TRUE(fields.ownReference);
    EXPECT_EQ(fields.target, t);
    EXPECT_EQ(counts({toT, reference, t}), before);
    ApplRef *untargeted = keep(AR_Create("rel_u", "T"));
    ApplAttr *taker = attribute("taker", nullptr);
    AA_SetReference(taker, untargeted);
    AA_SetReference(taker, reference);  // the part of toT, taken over
    ASSERT_TRUE(AA_GetFields(toT, &fields));
    EXPECT_EQ(fields.reference, reference);
    EXPECT_FALSE(fields.ownReference);
    AA_SetReference(taker, untargeted);
    ASSERT_TRUE(AA_GetFields(taker, &fields));
    EXPECT_EQ(fields.reference, untargeted);
    EXPECT_TRUE(fields.ownReference);
    EXPECT_EQ(fields.target, nullptr) << "no stored target";

    ERR_Reset();
    EXPECT_FALSE(AA_GetFields(id, nullptr));
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_FALSE(AA_GetFields(nullptr, &fields));
    EXPECT_EQ(last_report(), (Reported{AO_NO_OBJECT, "Application attribute"}));
}

// The names of a reference part compare as AA_CompareName and
// AR_CompareName compare (exact mode) for every key: the attribute's name
// set or made before, none while AA_GetName has still to make it; the
// reference's relation name, none for a reference without one.
TEST_F(ApplAttrWalk, ReferenceNamesCompareAsTheComparisons)
{
    ApplAttr *unnamedRef = attribute(nullptr, nullptr);
    ApplRef *back = keep(AR_Create("rel_back", "E"));
    AA_SetReference(unnamedRef, back);
    ApplAttr *nameless = attribute("nameless", nullptr);
    ApplRef *noName = keep(AR_Create(nullptr, "T"));
    AA_SetReference(nameless, noName);
    struct Case {
        ApplAttr *attribute;
        const char *ownName;        // expected, before AA_GetName
        const char *referenceName;  // expected
    };
    const Case cases[] = {{toT, "toT", "rel_t"}, {unnamedRef, nullptr, "rel_back"}, {nameless, "nameless", nullptr}};
    const char *keys[] = {"toT", "rel_t", "rel_back", "nameless", "other", "*", "rel_t@T", "E@rel_back", ""};
    for (const Case &c : cases) {
        for (bool named : {false, true}) {
            SCOPED_TRACE(testing::Message() << (c.ownName ? c.ownName : "(unnamed)") << (named ? " named" : ""));
            if (named)
                AA_GetName(c.attribute, TRUE);  // makes the name of an unnamed one
            ApplAttrFields fields{};
            ERR_Reset();
            ASSERT_TRUE(AA_GetFields(c.attribute, &fields));
            EXPECT_FALSE(ERR_isOccured());
            EXPECT_STREQ(fields.referenceName, c.referenceName);
            if (named) {
                EXPECT_EQ(fields.ownName, AA_GetName(c.attribute, TRUE)) << "lent, the text compared";
            } else {
                EXPECT_STREQ(fields.ownName, c.ownName);
            }
            for (const char *key : keys) {
                SCOPED_TRACE(key);
                if (fields.ownName) {
                    EXPECT_EQ(std::string(fields.ownName) == key, AA_CompareName(c.attribute, key, STRCMP_EXACT) == 0);
                }
                if (fields.referenceName && !std::strchr(key, '@')) {
                    EXPECT_EQ(std::string(fields.referenceName) == key,
                              AR_CompareName(fields.reference, key, STRCMP_EXACT) == 0);
                }
            }
        }
    }
}

// One echoed report: its code, source file, line and parameter.
std::vector<std::string> echoed(const TraceCapture &trace)
{
    static const std::regex echo(
        R"(Message: ., (\w+) \(\d+\), file: (\S+) +rev: .*? line: (\d+)(?: parameter: ([^\n]*))?)");
    std::vector<std::string> found;
    for (const std::string &call : trace.calls()) {
        std::smatch m;
        if (std::regex_search(call, m, echo))
            found.push_back(m[1].str() + " " + m[2].str() + ":" + m[3].str() + " " + m[4].str());
    }
    return found;
}

// The miss is reported as the search reports it, from the same place; the
// search's checks come first.
TEST_F(ApplAttrWalk, MissReportedAsTheSearchReportsIt)
{
    const struct {
        const char *what;
        ApplElem *element;
        const char *name;
    } cases[] = {
        {"a name no reference bears", e, "nothing"},
        {"a plain attribute's name", e, "plain"},
        {"no attribute list", t, "toT"},
        {"no element", nullptr, "toT"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> bySearch, byReport;
        Reported lastBySearch, lastByReport;
        for (const bool search : {true, false}) {
            // A report of another code ends any run of one code.
            ERR_Put(AO_NO_VALUE, __FILE__, "", __LINE__, "run");
            TraceCapture trace;
            ERR_SetLogErrors(3);
            if (search) {
                EXPECT_EQ(AE_GetApplRefByName(c.element, c.name, 0), nullptr);
            } else {
                AE_ReportNoApplRefByName(c.element, c.name);
            }
            ERR_SetLogErrors(0);
            (search ? lastBySearch : lastByReport) = last_report();
            (search ? bySearch : byReport) = echoed(trace);
        }
        EXPECT_EQ(byReport, bySearch);
        EXPECT_EQ(byReport.size(), 1u);
        EXPECT_EQ(lastByReport, lastBySearch);
    }
}

// A pair: "a" of element A refers to B, naming the inverse "back", which
// "back" of B carries, back to A; each range's maximum given (-1: not set).
struct Pair : ivtest::MadeObjects {
    ApplAttr *a, *back;
    ApplRef *ref, *inverse;

    Pair(int32_t refMaximum, int32_t inverseMaximum, bool aVirtual, bool backVirtual)
    {
        ApplElem *elementA = keep(AE_Create("A", nullptr));
        ApplElem *elementB = keep(AE_Create("B", nullptr));
        a = attribute(elementA, "a", aVirtual);
        back = attribute(elementB, "back", backVirtual);
        ref = part(a, elementB, refMaximum);
        inverse = part(back, elementA, inverseMaximum);
        AR_SetInvName(ref, "back");
    }
    ~Pair() { release_made(); }
    ApplAttr *attribute(ApplElem *element, const char *name, bool isVirtual)
    {
        ApplAttr *made = keep(AA_Create(name, nullptr));
        AA_SetDataType(made, DT_LONGLONG);
        AE_AddAttribute(element, made, TRUE);
        AA_SetVirtual(made, isVirtual ? TRUE : FALSE);
        return made;
    }
    ApplRef *part(ApplAttr *attribute, ApplElem *target, int32_t maximum)
    {
        ApplRef *made = keep(AR_Create(AA_GetName(attribute, TRUE), AE_GetName(target, TRUE)));
        AR_SetTargetApplElem(made, target);
        AA_SetReference(attribute, made);
        if (maximum >= 0) {
            const RelationRange range{0, static_cast<uint16_t>(maximum)};
            AR_SetRelationRange(made, &range);
        }
        return made;
    }
    std::pair<bool, bool> virtual_sides() const { return {AA_IsVirtual(a) != FALSE, AA_IsVirtual(back) != FALSE}; }
};

// The pairing does to a pair what the inverse's search does to it, in every
// state of the two maxima and virtual marks.
TEST(ApplAttrWalkPairing, PairsAsTheInverseSearchPairs)
{
    constexpr int32_t kNotSet = -1, kOne = 1, kMany = 65535;
    const struct {
        int32_t refMaximum, inverseMaximum;
        bool aVirtual, backVirtual;
        std::pair<bool, bool> expected;  // a, back virtual after
    } cases[] = {
        {kOne, kOne, false, false, {false, true}},     {kMany, kOne, false, false, {true, false}},
        {kMany, kMany, false, false, {false, false}},  {kOne, kMany, false, false, {false, true}},
        {kNotSet, kOne, false, false, {false, false}}, {kOne, kNotSet, false, false, {false, false}},
        {kOne, kOne, true, false, {true, false}},      {kMany, kOne, false, true, {false, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.refMaximum << "/" << c.inverseMaximum << " " << c.aVirtual
                                        << c.backVirtual);
        Pair searched(c.refMaximum, c.inverseMaximum, c.aVirtual, c.backVirtual);
        ApplRef *found = AR_GetInvReference(searched.ref);
        EXPECT_EQ(found, searched.inverse);
        releaseRef(found);
        EXPECT_EQ(searched.virtual_sides(), c.expected);
        Pair paired(c.refMaximum, c.inverseMaximum, c.aVirtual, c.backVirtual);
        ERR_Reset();
        AR_PairWithInverse(paired.ref, paired.inverse);
        EXPECT_FALSE(ERR_isOccured());
        EXPECT_EQ(paired.virtual_sides(), c.expected);
    }
    ApplRef *ref = AR_Create("r", nullptr);
    AR_PairWithInverse(ref, nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NO_OBJECT, "ApplRef"}));
    releaseRef(ref);
}

}  // namespace

}  // namespace appl_attr_walk_test
