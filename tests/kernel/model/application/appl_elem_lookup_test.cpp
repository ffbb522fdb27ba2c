// The attributes and references of an application element: the attribute
// list, the lookups by name, base name, position and target, and the cached
// positions with the reports of their misses by debug level.  The models are
// small ones built through the kernel's own constructors.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_trace.h"
#include "support/test_support.h"

namespace appl_elem_lookup_test {

namespace {

using namespace ivtest;

// The reports made while it lives, echoed to a trace file: the code's name
// and the parameter of each.
class ReportEcho {
public:
    ReportEcho() { ERR_SetLogErrors(3); }
    ~ReportEcho() { ERR_SetLogErrors(0); }

    // The parameters of the reports of that code's name, in order.
    std::vector<std::string> parameters(const std::string &name) const
    {
        static const std::regex echo(
            R"(Message: ., (\w+) \(\d+\), file: \S+ +rev: .*? line: \d+(?: parameter: ([^\n]*))?)");
        std::vector<std::string> found;
        for (const std::string &call : trace_.calls()) {
            std::smatch m;
            if (std::regex_search(call, m, echo) && m[1] == name)
                found.push_back(m[2]);
        }
        return found;
    }

    int traced(const std::string &needle) const { return trace_.count(needle); }

private:
    TraceCapture trace_;
};

// The entries of an object list (given back) as pointers.
std::vector<void *> entries(ObjectList *list)
{
    std::vector<void *> found;
    for (int32_t i = 0; i < ObjectListGetCount(list); ++i)
        found.push_back(list->objects[i]);
    ObjectListDelete(list);
    return found;
}

// Compares a returned object with the expected one and gives back the
// reference it came with.
template <typename T>
T *taken(T *object)
{
    releaseRef(object);
    return object;
}

constexpr int32_t kLocalColumn = 39;

// A model built by the test: every object made is given back at the end,
// attributes and references before their elements.
class ApplElemLookup : public KernelTest {
protected:
    void TearDown() override
    {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            releaseRef(*it);
        for (auto it = elements_.rbegin(); it != elements_.rend(); ++it)
            releaseRef(*it);
        for (auto it = base_.rbegin(); it != base_.rend(); ++it)
            releaseRef(*it);
    }

    BaseElem *base_element(const char *name, int32_t id)
    {
        BaseElem *base = BE_Create(name);
        BE_SetId(base, id);
        base_.push_back(base);
        return base;
    }
    BaseAttr *base_attr(const char *name)
    {
        BaseAttr *attribute = BA_Create(name);
        base_.push_back(attribute);
        return attribute;
    }
    BaseRef *base_ref(const char *name)
    {
        BaseRef *reference = BR_Create(name);
        base_.push_back(reference);
        return reference;
    }
    ApplElem *element(const char *name, BaseElem *base = nullptr)
    {
        ApplElem *e = AE_Create(name, base);
        elements_.push_back(e);
        return e;
    }
    // An attribute of the element derived from the base attribute of that
    // name (none: not derived).
    ApplAttr *attribute(ApplElem *e, const char *name, const char *baseName = nullptr)
    {
        ApplAttr *a = AA_Create(name, baseName ? base_attr(baseName) : nullptr);
        made_.push_back(a);
        EXPECT_TRUE(AE_AddAttribute(e, a, TRUE)) << name;
        return a;
    }
    // A reference attribute of the element to the target.
    ApplRef *reference(ApplElem *e, const char *attrName, const char *relName, ApplElem *target)
    {
        ApplAttr *a = attribute(e, attrName);
        ApplRef *r = AR_Create(relName, AE_GetName(target, TRUE));
        made_.push_back(r);
        AR_SetTargetApplElem(r, target);
        AA_SetReference(a, r);
        return r;
    }

private:
    std::vector<void *> base_, elements_, made_;
};

// ---- the attribute list and the cached positions -------------------------------------

TEST_F(ApplElemLookup, CachedPositionsAreDroppedWhenTheListChanges)
{
    ApplElem *e = element("Test", base_element("AoTest", 1));
    ApplAttr *a = attribute(e, "a", "id");
    attribute(e, "b", "name");
    attribute(e, "c");

    EXPECT_EQ(AE_GetApplAttrPosByBaseAttrName(e, "ID", 1), 0);
    ERR_Reset();
    EXPECT_EQ(AE_GetApplAttrPosByBaseAttrName(e, "version", 0), -1);
    EXPECT_FALSE(ERR_isOccured()) << "a cached miss is not reported";
    // The given name is the key of the compare with the fixed names.
    EXPECT_EQ(AE_GetApplAttrPosByBaseAttrName(e, "n*", 2), 1);
    EXPECT_EQ(AE_GetApplAttrPosByBaseAttrName(e, "NAME", 0), -1);
    EXPECT_EQ(last_report(), (Reported{AO_NOT_FOUND, "Attribute with basename NAME at element Test"}));

    attribute(e, "d", "version");
    EXPECT_EQ(AE_GetApplAttrPosByBaseAttrName(e, "version", 0), 3);

    EXPECT_TRUE(AE_RemoveAttribute(e, a));
    EXPECT_FALSE(AE_RemoveAttribute(e, a)) << "removed once only";
    EXPECT_EQ(AE_GetApplAttrPosByBaseAttrName(e, "name", 0), 0);
    EXPECT_EQ(AE_GetApplAttrByBaseAttrName(e, "id", 0), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NOT_FOUND, "Base attribute: id at application element Test"}));
    EXPECT_EQ(AE_GetApplAttrCount(e), 3);
}

// A base attribute given to (or taken from) an attribute that has joined
// its element is found by the element's base-name lookups at once.
TEST_F(ApplElemLookup, CachedPositionsFollowABaseAttributeChangedAfterJoining)
{
    ApplElem *e = element("Test", base_element("AoTest", 1));
    ApplAttr *a = attribute(e, "a", "id");
    ApplAttr *c = attribute(e, "c");
    EXPECT_EQ(AE_GetApplAttrPosByBaseAttrName(e, "id", 0), 0);
    EXPECT_EQ(AE_GetApplAttrPosByBaseAttrName(e, "version", 0), -1);
    ASSERT_TRUE(AA_SetFather(c, base_attr("version")));
    EXPECT_EQ(AE_GetApplAttrPosByBaseAttrName(e, "version", 0), 1);
    ASSERT_TRUE(AA_SetFather(a, nullptr));
    ASSERT_TRUE(AA_SetFather(c, base_attr("id")));
    EXPECT_EQ(AE_GetApplAttrPosByBaseAttrName(e, "id", 0), 1);
    ApplAttr *found = AE_GetApplAttrByBaseAttrName(e, "id", 0);
    EXPECT_EQ(found, c);
    if (found)
        releaseRef(found);
}

// A local column with only "id" and "name": which misses of the cache are
// reported at which debug level.
TEST_F(ApplElemLookup, CacheMissesAreReportedByDebugLevel)
{
    const struct {
        int32_t level;
        std::vector<std::string> warned;  // base names of the AO_NOT_FOUND reports
        int traced;                       // "Not found" lines
    } cases[] = {
        {0, {"values", "flags", "global_flag"}, 0},
        {4, {"version", "values", "flags", "raw_datatype", "generation_parameters", "global_flag"}, 0},
        {6, {"version", "values", "flags", "raw_datatype", "generation_parameters", "global_flag"}, 6},
    };
    BaseElem *lc = base_element("AoLocalColumn", kLocalColumn);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "debug level " << c.level);
        ApplElem *e = element("LC", lc);
        attribute(e, "Id", "id");
        attribute(e, "Name", "name");
        std::vector<std::string> warned;
        int events, traced;
        {
            DebugLevel level(c.level);
            ReportEcho echo;
            EXPECT_TRUE(AE_UpdateAttrPos(e));
            for (const std::string &p : echo.parameters("AO_NOT_FOUND"))
                warned.push_back(
                    std::regex_replace(p, std::regex("Attribute with basename (\\w+) at element LC"), "$1"));
            events = static_cast<int>(echo.parameters("AO_EVENT").size());
            traced = echo.traced("Info:\tNot found: Attribute with basename ");
        }
        EXPECT_EQ(warned, c.warned);
        EXPECT_EQ(events, 4) << "values, flags, raw_datatype and global_flag";
        EXPECT_EQ(traced, c.traced);

        // Once valid, the cache answers without a report, raw_datatype for
        // the position only.
        ERR_Reset();
        EXPECT_EQ(AE_GetApplAttrPosByBaseAttrName(e, "raw_datatype", 0), -1);
        EXPECT_EQ(AE_GetApplAttrPosByBaseAttrName(e, "Values", 1), -1);
        EXPECT_EQ(AE_GetApplAttrPosByBaseAttrName(e, "name", 0), 1);
        EXPECT_FALSE(ERR_isOccured());
        EXPECT_EQ(AE_GetApplAttrByBaseAttrName(e, "raw_datatype", 0), nullptr);
        EXPECT_EQ(last_report(), (Reported{AO_NOT_FOUND, "Base attribute: raw_datatype at application element LC"}));
    }
}

TEST_F(ApplElemLookup, IdDataTypeIsTakenFromTheIdAttribute)
{
    ApplElem *withId = element("WithId");
    attribute(withId, "name", "name");
    AA_SetDataType(attribute(withId, "key", "ID"), DT_LONGLONG);
    EXPECT_EQ(AE_GetIdDataType(withId), DT_LONGLONG);

    ApplElem *withoutId = element("WithoutId");
    attribute(withoutId, "name", "name");
    EXPECT_EQ(AE_GetIdDataType(withoutId), 0);
    EXPECT_EQ(last_report(), (Reported{AO_NOT_FOUND, "Attribute with basename id at element WithoutId"}));
}

TEST_F(ApplElemLookup, ACopiedAttributeBelongsToTheElement)
{
    ApplElem *e = element("Test");
    ApplAttr *original = AA_Create("copied", nullptr);
    ASSERT_TRUE(AE_AddAttribute(e, original, FALSE));
    ApplAttr *stored = taken(AE_GetApplAttrByPos(e, 0));
    EXPECT_NE(stored, original);
    EXPECT_EQ(taken(AA_GetApplElem(stored)), e);
    EXPECT_EQ(taken(AA_GetApplElem(original)), nullptr);
    EXPECT_EQ(AE_GetAttrPosOfApplAttr(e, original), -1);
    releaseRef(original);
}

// ---- lookups by name and position ------------------------------------------------------

TEST_F(ApplElemLookup, AttributesByNameAndPosition)
{
    ApplElem *e = element("Test");
    ApplAttr *alpha = attribute(e, "Alpha");
    attribute(e, "beta");
    attribute(e, "Gamma");
    attribute(e, "beta");
    const struct {
        const char *name;
        int32_t mode;
        int32_t position;
    } cases[] = {
        {"beta", 0, 1}, {"BETA", 1, 1}, {"G*", 2, 2}, {"*a", 2, 0}, {"BETA", 0, -1}, {"delta", 1, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " mode " << c.mode);
        ERR_Reset();
        EXPECT_EQ(AE_GetApplAttrPosByName(e, c.name, c.mode), c.position);
        ApplAttr *found = taken(AE_GetApplAttrByName(e, c.name, c.mode));
        if (c.position < 0) {
            EXPECT_EQ(found, nullptr);
            EXPECT_EQ(last_report(),
                      (Reported{AO_NOT_FOUND, std::string("Attribute ") + c.name + " at application element Test"}));
        } else {
            EXPECT_EQ(found, taken(AE_GetApplAttrByPos(e, c.position)));
            EXPECT_EQ(AE_GetApplAttrPos(e, found), c.position);
        }
    }
    EXPECT_EQ(entries(AE_ListApplAttrByName(e, "beta", 0)).size(), 2u);
    EXPECT_EQ(entries(AE_ListAttributes(e)).size(), 4u);
    EXPECT_EQ(AE_ListApplAttrByName(e, "delta", 0), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NOT_FOUND, "No application attribute: delta"}));

    for (int32_t position : {4, -1}) {
        EXPECT_EQ(AE_GetApplAttrByPos(e, position), nullptr);
        EXPECT_EQ(last_report(), (Reported{AO_NOT_FOUND, "Attribute at position " + std::to_string(position) +
                                                             " of application element Test"}));
    }

    ApplElem *other = element("Other");
    ApplAttr *foreign = attribute(other, "foreign");
    EXPECT_EQ(AE_GetApplAttrPos(e, foreign), -1);
    EXPECT_EQ(last_report(), (Reported{AO_NOT_FOUND, "Attribute foreign at element Test"}));
    ERR_Reset();
    EXPECT_EQ(AE_GetAttrPosOfApplAttr(e, foreign), -1);
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_EQ(AE_GetAttrPosOfApplAttr(e, alpha), 0);
}

// Positions in a list long enough for the collection's indexes: they stay
// right when the list changes.
TEST_F(ApplElemLookup, PositionsInALargeList)
{
    ApplElem *e = element("Large");
    std::vector<ApplAttr *> attributes;
    for (int i = 0; i < 60; ++i)
        attributes.push_back(attribute(e, ("a" + std::to_string(i)).c_str()));
    ApplAttr *second7 = attribute(e, "a7");
    EXPECT_EQ(AE_GetApplAttrPosByName(e, "a45", 0), 45);
    EXPECT_EQ(AE_GetApplAttrPosByName(e, "A45", 1), 45);
    EXPECT_EQ(AE_GetApplAttrPosByName(e, "a7", 0), 7) << "the first of two";
    EXPECT_EQ(AE_GetApplAttrPos(e, attributes[50]), 50);
    EXPECT_EQ(AE_GetApplAttrPos(e, second7), 60);

    ASSERT_TRUE(AE_RemoveAttribute(e, attributes[0]));
    ASSERT_TRUE(AE_RemoveAttribute(e, attributes[30]));
    EXPECT_EQ(AE_GetApplAttrPosByName(e, "a45", 0), 43);
    EXPECT_EQ(AE_GetApplAttrPos(e, attributes[50]), 48);
    EXPECT_EQ(AE_GetApplAttrPosByName(e, "a30", 0), -1);
    ASSERT_TRUE(AE_RemoveAttribute(e, attributes[7]));
    EXPECT_EQ(AE_GetApplAttrPosByName(e, "a7", 0), 57) << "the second one is left";
    EXPECT_EQ(taken(AE_GetApplAttrByName(e, "a7", 0)), second7);
    EXPECT_EQ(taken(AE_GetApplAttrByPos(e, 57)), second7);
}

// An unnamed reference attribute is found by the name it is given (the
// target element's name, "@" and the relation name) before anything asked
// for that name: a lookup by that name must not miss it (a condition on it
// would filter nothing).  In a short list and in one long enough for the
// name index, behind other attributes.
TEST_F(ApplElemLookup, UnnamedReferenceAttributesAreFoundByTheirMadeName)
{
    for (const int others : {2, 60}) {
        SCOPED_TRACE(others);
        ApplElem *parent = element(("Test" + std::to_string(others)).c_str());
        ApplElem *e = element(("Child" + std::to_string(others)).c_str());
        for (int i = 0; i < others; ++i)
            attribute(e, ("a" + std::to_string(i)).c_str());
        ApplAttr *unnamed = AA_Create(nullptr, nullptr);
        ASSERT_NE(unnamed, nullptr);
        ASSERT_TRUE(AE_AddAttribute(e, unnamed, TRUE));
        ApplRef *r = AR_Create("parent_test", AE_GetName(parent, TRUE));
        AR_SetTargetApplElem(r, parent);
        AA_SetReference(unnamed, r);
        const std::string made = std::string(AE_GetName(parent, TRUE)) + "@parent_test";
        std::string upper = made;
        for (char &c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

        const struct {
            std::string name;
            int32_t mode;
            int32_t position;
        } cases[] = {
            {made, 0, others},
            {upper, 1, others},
            {upper, 0, -1},  // exact: the case differs
            {"Nobody@parent_test", 0, -1},
        };
        for (const auto &row : cases) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(AE_GetApplAttrPosByName(e, row.name.c_str(), row.mode), row.position);
            ApplAttr *found = AE_GetApplAttrByName(e, row.name.c_str(), row.mode);
            EXPECT_EQ(found, row.position < 0 ? nullptr : unnamed);
            releaseRef(found);
        }
        EXPECT_STREQ(AA_GetName(unnamed, TRUE), made.c_str());
        EXPECT_EQ(AE_GetApplAttrPosByName(e, "a1", 0), 1) << "the named ones as before";
        releaseRef(r);
        releaseRef(unnamed);
    }
}

// ---- references ------------------------------------------------------------------------

class ApplElemReferences : public ApplElemLookup {
protected:
    void SetUp() override
    {
        ApplElemLookup::SetUp();
        e = element("E", base_element("AoTest", 1));
        b = element("B", base_element("AoMeasurement", 3));
        c = element("C", base_element("AoUnit", 13));
        plain = attribute(e, "plain");
        toB = reference(e, "toB", "rel_b", b);
        toC = reference(e, "attrC", "toC", c);
        AR_SetRelationship(toB, 2);
        AR_SetRelationship(toC, 2);
        uses = base_ref("uses");
        BR_SetRelationship(uses, 2);  // the base reference's relationship wins
        AR_SetBaseRef(toB, uses);
    }

    ApplElem *e, *b, *c;
    ApplAttr *plain;
    ApplRef *toB, *toC;
    BaseRef *uses;
};

TEST_F(ApplElemReferences, ByAttributeOrRelationName)
{
    const struct {
        const char *name;
        int32_t mode;
        ApplRef *expected;  // nullptr: none
        int32_t position;
    } cases[] = {
        {"toB", 0, toB, 1},                               // the attribute's name
        {"rel_b", 0, toB, 1},                             // the relation's name
        {"toC", 0, toC, 2},                               // the relation's name, the attribute is attrC
        {"ATTRC", 1, toC, 2}, {"plain", 0, nullptr, -1},  // no reference
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        ApplRef *expected = row.expected;
        EXPECT_EQ(taken(AE_GetApplRefByName(e, row.name, row.mode)), expected);
        if (!expected) {
            EXPECT_EQ(last_report(), (Reported{AO_NOT_FOUND, std::string("Refence ") + row.name + " at element E"}));
        }
        EXPECT_EQ(AE_GetApplRefPosByName(e, row.name, row.mode), row.position);
        if (!expected) {
            EXPECT_EQ(last_report(), (Reported{AO_NOT_FOUND, std::string("Reference ") + row.name + " at element E"}));
        }
    }
    EXPECT_EQ(taken(AE_GetApplRefByRefToElemWithName(e, c, "attrC")), toC);
    EXPECT_EQ(taken(AE_GetApplRefByRefToElemWithName(e, c, "toC")), toC);
    EXPECT_EQ(taken(AE_GetApplRefByRefToElemWithName(e, c, "toB")), nullptr);
    EXPECT_EQ(taken(AE_GetApplRefByRefToElemWithName(e, c, "ATTRC")), nullptr) << "exact names only";
}

// A miss of a name too long for the report's text: the lookup of the
// reference and that of its position cut their texts alike, at 511
// characters.
TEST_F(ApplElemReferences, LongNameMissCutAlike)
{
    for (const size_t length : {size_t{490}, size_t{498}, size_t{600}}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'n');
        // A report of another code first: a run of one code is cut short.
        ERR_Put(AO_NO_VALUE, __FILE__, "", __LINE__, "run");
        ReportEcho echo;
        EXPECT_EQ(AE_GetApplRefByName(e, name.c_str(), 0), nullptr);
        EXPECT_EQ(AE_GetApplRefPosByName(e, name.c_str(), 0), -1);
        EXPECT_EQ(echo.parameters("AO_NOT_FOUND"),
                  (std::vector<std::string>{("Refence " + name + " at element E").substr(0, 511),
                                            ("Reference " + name + " at element E").substr(0, 511)}));
    }
}

TEST_F(ApplElemReferences, ByTarget)
{
    EXPECT_EQ(taken(AE_GetApplRefByRefToElem(e, c)), toC);
    EXPECT_EQ(AE_GetAttrPosByRefToElem(e, c), 2);
    EXPECT_EQ(AE_GetAttrPosByRefToElemByBeId(e, 13), 2);
    EXPECT_EQ(taken(AE_GetApplAttrByRefToElemByBeId(e, 3)), taken(AE_GetApplAttrByPos(e, 1)));

    ERR_Reset();
    EXPECT_EQ(AE_GetApplRefByRefToElem(e, e), nullptr);
    EXPECT_EQ(AE_GetAttrPosByRefToElem(e, e), -1);
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_EQ(AE_GetAttrPosByRefToElemByBeId(e, 99), -1);
    EXPECT_EQ(last_report(), (Reported{AO_NOT_FOUND, "Reference from E to application element of type 99"}));
    EXPECT_EQ(AE_GetApplAttrByRefToElemByBeId(e, 99), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NOT_FOUND, "Reference from E to application element of type 99"}));
}

TEST_F(ApplElemReferences, ListsAndBaseReferences)
{
    EXPECT_EQ(entries(AE_ListReferences(e)), (std::vector<void *>{toB, toC}));
    EXPECT_EQ(entries(AE_ListApplRefByRelationship(e, 2)), (std::vector<void *>{toB, toC}));
    ObjectList *none = AE_ListApplRefByRelationship(e, 0);
    ASSERT_NE(none, nullptr) << "an empty list, not none";
    EXPECT_EQ(ObjectListGetCount(none), 0);
    ObjectListDelete(none);

    EXPECT_EQ(taken(AE_GetApplRefByBaseRef(e, uses)), toB);
    EXPECT_EQ(taken(AE_GetApplRefByBaseRefName(e, "USES", 1)), toB);
    EXPECT_EQ(entries(AE_ListApplRefByBaseRefName(e, "u*", 2)), (std::vector<void *>{toB}));
    ERR_Reset();
    EXPECT_EQ(AE_GetApplRefByBaseRefName(e, "other", 0), nullptr);
    EXPECT_EQ(AE_ListApplRefByBaseRefName(e, "other", 0), nullptr);
    EXPECT_EQ(AE_GetApplRefByBaseRef(e, base_ref("other")), nullptr);
    EXPECT_FALSE(ERR_isOccured());
}

// A relation found from its inverse side: through the inverses of the
// element's own references, else through a connected element of that name.
TEST_F(ApplElemLookup, ReferenceByInverseName)
{
    ApplElem *parent = element("Parent");
    ApplElem *kid = element("Kid");
    ApplElem *x = element("X");
    ApplElem *y = element("Y");
    ApplRef *children = reference(parent, "children", "children", kid);
    ApplRef *up = reference(kid, "up", "parent", parent);
    AR_SetInvName(children, "parent");
    AR_SetInvName(up, "children");
    ApplRef *xToParent = reference(x, "x_to_p", "x_to_p", parent);
    attribute(y, "plain");
    // Linked as the model tree links them: each side lists the other.
    for (ApplElem *successor : {x, y}) {
        AE_AddSuccessor(parent, successor);
        AE_AddPredecessor(successor, parent);
    }

    const struct {
        const char *name;
        int32_t mode;
        ApplRef *expected;
    } cases[] = {
        {"parent", 0, up},    // the inverse's relation name
        {"PARENT", 1, up},    // in the mode
        {"up", 0, up},        // the inverse's attribute name
        {"X", 0, xToParent},  // a connected element's reference back
        {"Y", 0, nullptr},    // a connected element without one ends the search
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ERR_Reset();
        EXPECT_EQ(taken(AE_GetApplRefByInvName(parent, c.name, c.mode)), c.expected);
        EXPECT_FALSE(ERR_isOccured()) << last_report();
    }
    TraceCapture trace;
    EXPECT_EQ(AE_GetApplRefByInvName(parent, "nothing", 0), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NOT_FOUND, "Refence nothing at element Parent"}));
    EXPECT_EQ(trace.count("APPLELEM"), 1) << "the element is printed";
}

// Elements without attributes: what each lookup answers and reports.
TEST_F(ApplElemLookup, ElementsWithoutAttributes)
{
    ApplElem *never = element("Never");  // no list
    ApplElem *emptied = element("Emptied");
    ASSERT_TRUE(AE_RemoveAttribute(emptied, attribute(emptied, "gone")));

    for (ApplElem *e : {never, emptied}) {
        SCOPED_TRACE(AE_GetName(e, TRUE));
        ERR_Reset();
        EXPECT_EQ(AE_ListApplAttrByName(e, "*", 2), nullptr);
        EXPECT_EQ(AE_ListApplRefByBaseRefName(e, "*", 2), nullptr);
        EXPECT_FALSE(ERR_isOccured());
        EXPECT_EQ(AE_ListApplRefByRelationship(e, 0), nullptr);
        EXPECT_EQ(ERR_GetLast(), AO_NO_ATTROBJ);
    }
    ERR_Reset();
    EXPECT_EQ(AE_ListAttributes(never), nullptr);
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_EQ(AE_GetApplAttrCount(emptied), 0);
    EXPECT_EQ(entries(AE_ListAttributes(emptied)).size(), 0u);
    EXPECT_EQ(AE_ListReferences(emptied), nullptr);
    EXPECT_FALSE(ERR_isOccured());
}

// ---- bad input and the base model --------------------------------------------------------

TEST_F(ApplElemLookup, BadInputAndMissingBaseElement)
{
    ApplElem *e = element("Bare");  // no base element, no attribute list
    BaseElem *notAnElement = base_element("AoTest", 1);
    ApplElem *wrong = reinterpret_cast<ApplElem *>(notAnElement);
    ApplAttr *a = AA_Create("a", nullptr);
    expect_failing_calls({
        failing_call(
            "count of none", [] { return AE_GetApplAttrCount(nullptr); }, -1, AO_NO_OBJECT, "Application element"),
        failing_call(
            "count of another kind", [&] { return AE_GetApplAttrCount(wrong); }, -1, AO_WRONG_OBJECT,
            "expected: AE, input: 1005"),
        failing_call(
            "list of another kind", [&] { return AE_ListAttributes(wrong); }, nullptr, AO_WRONG_OBJECT,
            "Expected: AE, input: 1005"),
        failing_call(
            "count without list", [&] { return AE_GetApplAttrCount(e); }, -1, AO_NO_ATTROBJ,
            "Application element Bare has no attributes"),
        failing_call(
            "add none", [&] { return AE_AddAttribute(e, nullptr, TRUE); }, FALSE, AO_NO_OBJECT,
            "Application attribute"),
        failing_call(
            "add another kind", [&] { return AE_AddAttribute(e, reinterpret_cast<ApplAttr *>(e), TRUE); }, FALSE,
            AO_WRONG_OBJECT, "expected: AA, input: 1001"),
        failing_call(
            "remove another kind", [&] { return AE_RemoveAttribute(e, reinterpret_cast<ApplAttr *>(e)); }, FALSE,
            AO_WRONG_OBJECT, "Expected: AA, input: 1001"),
        failing_call(
            "remove without list", [&] { return AE_RemoveAttribute(e, a); }, FALSE, AO_NO_COLLECTION, "Bare"),
        failing_call(
            "base attribute without base element", [&] { return AE_GetBaseAttrByName(e, "id", 0); }, nullptr,
            AO_NO_BASEELEM, "Application element: Bare"),
        failing_call(
            "base reference without base element", [&] { return AE_GetBaseRefByName(e, "x", 0); }, nullptr,
            AO_NO_BASEELEM, "Application element: Bare"),
        failing_call(
            "missing target", [&] { return AE_GetBaseRefByNameToApplElem(e, "x", 0, nullptr); }, nullptr, AO_NO_OBJECT,
            "Application element (Target)"),
        failing_call(
            "target of another kind", [&] { return AE_GetBaseRefByNameToApplElem(e, "x", 0, wrong); }, nullptr,
            AO_WRONG_OBJECT, "expected: AE, input: 1005 (Target)"),
    });
    releaseRef(a);
}

TEST_F(ApplElemLookup, BaseAttributesAndReferencesOfTheBaseElement)
{
    BaseElem *measurement = base_element("AoMeasurement", 3);
    BaseElem *test = base_element("AoTest", 1);
    BE_AddAttribute(measurement, base_attr("name"), TRUE);
    BaseRef *toTest = base_ref("test");
    BE_AddReference(measurement, toTest, TRUE);
    BR_SetTargetBaseElem(toTest, test);
    ApplElem *m = element("M", measurement);
    ApplElem *t = element("T", test);
    EXPECT_NE(taken(AE_GetBaseAttrByName(m, "NAME", 1)), nullptr);
    EXPECT_EQ(taken(AE_GetBaseRefByName(m, "test", 0)), toTest);
    EXPECT_EQ(taken(AE_GetBaseRefByNameToApplElem(m, "test", 0, t)), toTest);
    EXPECT_EQ(AE_GetBaseRefByNameToApplElem(m, "test", 0, m), nullptr) << "leads elsewhere";
}

}  // namespace

}  // namespace appl_elem_lookup_test
