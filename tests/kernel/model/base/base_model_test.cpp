// Base elements, base attributes and base references: small models built
// through the create routines and setters, linked, searched and destroyed
// whole (under the address sanitizer the leak check tells whether the
// destruction freed everything).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "model/base/base_model.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "support/test_support.h"

namespace base_model_test {

namespace {

using namespace ivtest;

// Builds small base models through the kernel's C interface and checks linking, lookup,
// comparison, copying and destruction on them. Most model-wide cases start from Model, which
// creates elements and references, links them by target name, pairs inverses and clears the error
// state; the others build a few loose objects. Ownership runs through the whole file: create and
// lookup calls hand out a counted hold that must be given back once, by Ref or by a Delete call,
// while the pointers returned by add_reference are borrowed. Failing calls are checked for their
// return value, error code and error text together.
constexpr int32_t kFather = 0, kChild = 1, kInfoTo = 2, kInfoFrom = 3;

// Holds one reference of a kernel object and gives it back at the end of
// its scope.
template <typename T>
class Ref {
public:
    // The hold passed in is taken over, not increased. A caller with only a borrowed pointer must
    // first call BE_IncreaseRef, otherwise the destructor gives back a hold that belongs to
    // someone else.
    explicit Ref(T *object = nullptr) : object_(object) {}
    ~Ref() { releaseRef(object_); }
    // A copy would give the same hold back a second time, so copying is ruled out.
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    T *get() const { return object_; }
    // Lets a Ref be passed straight to the kernel calls. The pointer is only lent: the hold stays
    // here and ends with the scope.
    operator T *() const { return object_; }

private:
    T *object_;
};

std::string name_of(BaseElem *element)
{
    return element ? take(BE_GetName(element, FALSE)).value_or("<none>") : "<null>";
}

// A reference of the element to the element named target, as the
// base-model file describes one; the element holds it.
BaseRef *add_reference(BaseElem *element, const char *name, const char *target, int32_t relationship, int32_t type = 0)
{
    BaseRef *reference = BR_Create(name);
    // Only the target's name is known at this point. The pointer to the target element is set
    // later, when BE_LinkChildren finds that name in a collection.
    BR_SetTargetBaseElemByName(reference, target);
    BR_SetRelationship(reference, relationship);
    BR_SetType(reference, type);
    BE_AddReference(element, reference, TRUE);
    // Gives back the hold from BR_Create; the one taken by BE_AddReference remains. The returned
    // pointer is therefore borrowed and is valid only as long as the element, or another holder,
    // keeps the reference.
    BR_Delete(reference);
    return reference;
}

void pair(BaseRef *a, BaseRef *b)
{
    // Each call sets one direction only, so both are needed for a mutual pair. Pairing a with c
    // after a with b leaves b still pointing at a, because nothing here touches the former
    // partner.
    BR_SetInvReference(a, b);
    BR_SetInvReference(b, a);
}

// A model as the loader leaves it: the elements in a working collection
// ("all"), each element's references linked, inverses paired.
//
//   AoEnvironment (1) -CHILD "tests"-> AoTest (2) -CHILD "measurements"-> AoMeasurement (3)
//   AoMeasurement -FATHER "test"-> AoTest, -FATHER "unit_father"-> AoUnit (a second father: not taken)
//   AoEnvironment -CHILD "all_measurements"-> AoMeasurement (has a father already)
//   AoMeasurement -INFO_TO "unit"-> AoUnit (13) -INFO_FROM "measurements"-> AoMeasurement (a pair)
//   AoUnit -INFO_TO "self"-> AoUnit, its own inverse
//   AoMeasurement has the attributes "name" (DT_STRING, key) and "id".
struct Model {
    Model()
    {
        all = COL_Create("all");
        env = element("AoEnvironment", 1, 101);
        test = element("AoTest", 2, 102);
        meas = element("AoMeasurement", 3, 103);
        unit = element("AoUnit", 13, 113);
        tests = add_reference(env, "tests", "AoTest", kChild);
        allMeas = add_reference(env, "all_measurements", "AoMeasurement", kChild);
        measurements = add_reference(test, "measurements", "AoMeasurement", kChild);
        testFather = add_reference(meas, "test", "AoTest", kFather);
        // The order of these calls is part of the expectations: "unit_father" is added before
        // "unit", so a search for the first reference from AoMeasurement to AoUnit finds
        // "unit_father", with type 0, and not "unit", with type 1.
        unitFather = add_reference(meas, "unit_father", "AoUnit", kFather);
        measUnit = add_reference(meas, "unit", "AoUnit", kInfoTo, 1);
        unitMeas = add_reference(unit, "measurements", "AoMeasurement", kInfoFrom, 1);
        self = add_reference(unit, "self", "AoUnit", kInfoTo, 1);
        for (const char *attributeName : {"name", "id"}) {
            BaseAttr *attribute = BA_Create(attributeName);
            // As with the references, the element takes its own hold here and the creation hold is
            // given back straight after.
            BE_AddAttribute(meas, attribute, TRUE);
            BA_Delete(attribute);
        }
        // Linking comes after all references exist, since it works through those an element
        // already has. It also descends into children: linking AoEnvironment follows "tests" into
        // AoTest, which claims AoMeasurement before "all_measurements" is reached. That is why
        // AoTest and not AoEnvironment becomes its father.
        for (BaseElem *e : {env, test, meas, unit})
            BE_LinkChildren(e, all);
        // Only these three pairs get inverses. "measurements", "all_measurements" and
        // "unit_father" stay without one.
        pair(tests, testFather);
        pair(measUnit, unitMeas);
        pair(self, self);
        // Clears whatever building the model reported, so that a test reading the last error sees
        // only the result of its own calls.
        ERR_Reset();
    }
    // The loader's working collection goes; the model lives while the
    // environment element (the root's hold) does.
    void drop_working_collection()
    {
        COL_Delete(all);
        all = nullptr;
    }
    // Gives back the creation hold of each element. A test that has already done so must set the
    // four pointers to null first, otherwise the same holds would be given back twice.
    ~Model()
    {
        if (all)
            COL_Delete(all);
        for (BaseElem *e : {env, test, meas, unit})
            BE_Delete(e);
    }

    // The new element has two holds afterwards: the one from BE_Create, kept by Model until its
    // destructor, and the one taken by the collection, which goes with drop_working_collection.
    BaseElem *element(const char *elementName, int32_t asamId, int32_t ivrelId)
    {
        BaseElem *e = BE_Create(elementName);
        BE_SetId(e, asamId);
        BE_SetIvrelId(e, ivrelId);
        COL_AppendObject(all, e, TRUE);
        return e;
    }

    Collection *all = nullptr;
    BaseElem *env, *test, *meas, *unit;
    // Borrowed pointers, held by their owning elements. They must not be used once the owner has
    // been destroyed, unless a test took a hold of its own.
    BaseRef *tests, *allMeas, *measurements, *testFather, *unitFather, *measUnit, *unitMeas, *self;
};

class BaseModel : public KernelTest {};

TEST_F(BaseModel, LinkingMakesFathersChildrenAndTargetsAndTheFirstFatherStands)
{
    Model m;
    // BE_GetFather hands out a hold on the father it finds, so even a plain check has to store the
    // result in a Ref or the father would outlive the model.
    Ref<BaseElem> envFather(BE_GetFather(m.env)), testFather(BE_GetFather(m.test)), measFather(BE_GetFather(m.meas)),
        unitFather(BE_GetFather(m.unit));
    EXPECT_EQ(envFather.get(), nullptr);
    EXPECT_EQ(testFather.get(), m.env);
    // The CHILD reference of AoTest came first; neither the second FATHER
    // reference nor the environment's CHILD reference replaced it.
    EXPECT_EQ(measFather.get(), m.test);
    EXPECT_EQ(unitFather.get(), nullptr);

    // Every reference has its target, also those that made no father link.
    struct Row {
        BaseRef *reference;
        BaseElem *target;
    };
    for (const Row &row :
         {Row{m.tests, m.test}, Row{m.allMeas, m.meas}, Row{m.measurements, m.meas}, Row{m.testFather, m.test},
          Row{m.unitFather, m.unit}, Row{m.measUnit, m.unit}, Row{m.unitMeas, m.meas}, Row{m.self, m.unit}}) {
        Ref<BaseElem> target(BR_GetTargetBaseElem(row.reference));
        EXPECT_EQ(target.get(), row.target) << take(BR_GetName(row.reference, FALSE)).value_or("");
    }
    Ref<BaseRef> found(BE_GetBaseRefByElem(m.meas, m.unit));
    EXPECT_EQ(found.get(), m.unitFather);  // the first reference to the target
    // The answer is the type of the first reference between the two elements. From AoMeasurement
    // to AoUnit that is "unit_father" with type 0, although "unit" has type 1; in the other
    // direction the only candidate is "measurements" with type 1.
    EXPECT_EQ(BE_GetRelationType(m.meas, m.unit), 0);
    EXPECT_EQ(BE_GetRelationType(m.unit, m.meas), 1);
}

TEST_F(BaseModel, ElementWithoutReferencesIsNotLinked)
{
    Ref<Collection> all(COL_Create("all"));
    Ref<BaseElem> lone(BE_Create("AoLone"));
    COL_AppendObject(all, lone, TRUE);
    // An element without a single reference counts as a configuration error: the call returns
    // FALSE and the report names the element.
    EXPECT_FALSE(BE_LinkChildren(lone, all));
    EXPECT_EQ(last_report(), (Reported{AO_NO_BASEREF, "No base reference at element AoLone"}));
    COL_DeleteAllObjects(all);
}

TEST_F(BaseModel, ReferenceToItsOwnElementNotInTheCollectionMarksItRecursive)
{
    Ref<Collection> all(COL_Create("all"));
    Ref<BaseElem> e(BE_Create("AoSelf"));
    // The element is deliberately not appended to the collection, so the lookup by target name
    // cannot find it. What is left is that the target name equals the element's own name, and that
    // sets the recursive mark while the target pointer stays null.
    BaseRef *reference = add_reference(e, "again", "AoSelf", kChild);
    // Linking still succeeds here: a reference to the own element is not treated as a missing
    // target.
    EXPECT_TRUE(BE_LinkChildren(e, all));
    Ref<BaseElem> target(BR_GetTargetBaseElem(reference));
    EXPECT_EQ(target.get(), nullptr);
    const std::string printed = trace_text([&] { BE_Print(e); });
    EXPECT_NE(printed.find("BASEELEM 0 name: AoSelf recursive = 1"), std::string::npos) << printed;
}

TEST_F(BaseModel, DestroyingTheEnvironmentElementDestroysTheWholeModel)
{
    TraceCapture trace;
    {
        // The destruction lines counted below are trace output, so the debug level has to be
        // raised before anything is destroyed.
        DebugLevel level(14);
        Model m;
        // References named "submatrices" trace their destruction.
        for (BaseRef *r : {m.measUnit, m.unitMeas, m.self, m.tests})
            BR_SetName(r, "submatrices");
        // The collection holds every element too. Its holds must go first, or none of the deletes
        // below could be the last one.
        m.drop_working_collection();
        // AoTest and AoMeasurement are held by their fathers' children.
        for (BaseElem *e : {m.test, m.meas})
            BE_Delete(e);
        EXPECT_EQ(trace.count("BE_Delete deleting"), 0);
        // AoUnit is held only by references that point back at it.
        BE_Delete(m.unit);
        // The counts add up over the whole capture: AoUnit makes 1 here, and AoEnvironment, AoTest
        // and AoMeasurement bring it to 4 below.
        EXPECT_EQ(trace.count("BE_Delete deleting"), 1);
        // The last outside hold: everything goes.
        BE_Delete(m.env);
        EXPECT_EQ(trace.count("BE_Delete deleting"), 4);
        // Only the four renamed references are counted. The model has eight, but the other four
        // keep names for which this trace line is not expected.
        EXPECT_EQ(trace.count("BR_Delete deleting"), 4);
        // The holds are already given back; with null pointers the destructor of Model at the end
        // of the block does not repeat it.
        m.env = m.test = m.meas = m.unit = nullptr;
    }
}

TEST_F(BaseModel, ObjectsHeldOutsideTheModelOutliveItWithoutDanglingPointers)
{
    Model m;
    BaseElem *meas = m.meas;
    // Ref takes over a hold without adding one, and m.meas already stands for the hold given back
    // below. The extra one taken here is what keeps AoMeasurement alive.
    BE_IncreaseRef(meas);
    Ref<BaseElem> keptMeas(meas);
    Ref<BaseRef> keptReference(BE_GetBaseRefByName(m.unit, "measurements", 0));
    m.drop_working_collection();
    for (BaseElem *e : {m.env, m.test, m.meas, m.unit})
        BE_Delete(e);
    m.env = m.test = m.meas = m.unit = nullptr;
    // AoMeasurement lives on without its father, and its references no
    // longer reach the destroyed AoUnit; AoUnit's reference lives on
    // without its owner.
    Ref<BaseElem> father(BE_GetFather(keptMeas));
    EXPECT_EQ(father.get(), nullptr);
    EXPECT_EQ(name_of(keptMeas), "AoMeasurement");
    Ref<BaseRef> toUnit(BE_GetBaseRefByName(keptMeas, "unit", 0));
    Ref<BaseElem> unitTarget(BR_GetTargetBaseElem(toUnit));
    EXPECT_EQ(unitTarget.get(), nullptr);
    Ref<BaseAttr> attribute(BE_GetBaseAttrByName(keptMeas, "name", 0));
    Ref<BaseElem> attributeOwner(BA_GetBaseElem(attribute));
    // Comparing with the raw pointer is valid because keptMeas still holds the element; m.meas
    // itself was set to null above.
    EXPECT_EQ(attributeOwner.get(), meas);
    Ref<BaseElem> refOwner(BR_GetBaseElem(keptReference)), refTarget(BR_GetTargetBaseElem(keptReference));
    Ref<BaseRef> inverse(BR_GetInvReference(keptReference));
    EXPECT_EQ(refOwner.get(), nullptr);
    EXPECT_EQ(refTarget.get(), meas);
    // The pair survives from this side: the inverse "unit" belongs to AoMeasurement, which is
    // still alive, so the kept reference may go on pointing to it.
    EXPECT_EQ(inverse.get(), toUnit.get());
}

TEST_F(BaseModel, ReplacedInverseKeepsTheCountsRight)
{
    Ref<BaseElem> e(BE_Create("AoOne"));
    BaseRef *a = add_reference(e, "a", "AoOne", kInfoTo);
    BaseRef *b = add_reference(e, "b", "AoOne", kInfoFrom);
    BaseRef *c = add_reference(e, "c", "AoOne", kInfoFrom);
    pair(a, b);
    // A second pairing replaces the first: b no longer counts a's hold.
    pair(a, c);
    Ref<BaseRef> ofB(BR_GetInvReference(b));
    EXPECT_EQ(ofB.get(), a);  // b still names a, one-sided
    // Taking and giving back references of b must not destroy it while the
    // element lists it.
    for (int i = 0; i < 3; ++i) {
        Ref<BaseRef> again(BE_GetBaseRefByName(e, "b", 0));
        EXPECT_EQ(again.get(), b);
    }
    Ref<BaseRef> ofA(BR_GetInvReference(a));
    EXPECT_EQ(ofA.get(), c);
    // The inverse name follows the current inverse c, not b, which was paired first.
    EXPECT_EQ(take(BR_GetInvName(a, FALSE)), "c");
}

TEST_F(BaseModel, CircularChildReferencesAreGuarded)
{
    Ref<Collection> all(COL_Create("all"));
    Ref<BaseElem> a(BE_Create("A")), b(BE_Create("B")), c(BE_Create("C"));
    for (BaseElem *e : {a.get(), b.get(), c.get()})
        COL_AppendObject(all, e, TRUE);
    // Gives C an id that the search from B can look for. A and B get none, so 7 identifies C
    // alone.
    BE_SetId(c, 7);
    add_reference(a, "to_b", "B", kChild);
    add_reference(b, "to_c", "C", kChild);
    add_reference(c, "to_a", "A", kChild);
    // The result is TRUE even though the circle was found. Only the error code tells the caller,
    // so checking the return value is not enough.
    EXPECT_TRUE(BE_LinkChildren(a, all));
    EXPECT_EQ(ERR_GetLast(), AO_WRONG_CONFIG);
    Ref<BaseElem> fatherOfA(BE_GetFather(a));
    EXPECT_EQ(fatherOfA.get(), nullptr);  // C would have closed the circle

    ERR_Reset();
    // No element has the id 999, so the search has to go all the way round A, B and C. It stops on
    // coming back to an element already visited and reports the circle instead of descending
    // forever.
    EXPECT_EQ(BE_GetBaseElemById(a, 999), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_WRONG_CONFIG);
    Ref<BaseElem> found(BE_GetBaseElemById(b, 7));
    EXPECT_EQ(found.get(), c.get());
    // From C, element B is reached only by way of A. The reference that closes the circle is
    // therefore still followed by searches, although it made no father link. Mode 2 ignores case,
    // so "b" finds "B".
    Ref<BaseElem> byName(BE_GetBaseElemByName(c, "b", 2));
    EXPECT_EQ(byName.get(), b.get());
    ObjectList *list = BE_ListBaseElemsByName(b, "*", 2);
    ASSERT_NE(list, nullptr);
    // The list starts with the element asked and follows the child references from there: B, C, A.
    // Coming back to B ends it, so each element appears once.
    ASSERT_EQ(list->count, 3);
    EXPECT_EQ(list->objects[0], b.get());
    EXPECT_EQ(list->objects[1], c.get());
    EXPECT_EQ(list->objects[2], a.get());
    ObjectListDelete(list);
    COL_DeleteAllObjects(all);
}

TEST_F(BaseModel, SearchesBelowAnElementFollowOnlyChildReferences)
{
    Model m;
    // The same call accepts both kinds of id. The key 103 is compared with the kernel ids and 3
    // with the ASAM ids; both lead to AoMeasurement.
    Ref<BaseElem> byKernelId(BE_GetBaseElemById(m.env, 103)), byAsamId(BE_GetBaseElemById(m.env, 3));
    EXPECT_EQ(byKernelId.get(), m.meas);
    EXPECT_EQ(byAsamId.get(), m.meas);
    // AoUnit is reached only through FATHER and INFO references.
    ERR_Reset();
    EXPECT_EQ(BE_GetBaseElemById(m.env, 13), nullptr);
    EXPECT_EQ(BE_GetBaseElemByName(m.env, "AoUnit", 0), nullptr);
    // Finding nothing below an element is a plain null result and no error, unlike a search that
    // runs into a circle.
    EXPECT_FALSE(ERR_isOccured());
    // Reached twice (through AoTest and directly), listed once.
    ObjectList *list = BE_ListBaseElemsByName(m.env, "ao*", 2);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 3);
    EXPECT_EQ(list->objects[0], m.env);
    EXPECT_EQ(list->objects[1], m.test);
    EXPECT_EQ(list->objects[2], m.meas);
    ObjectListDelete(list);
    // No match gives null and not an empty list, so callers must check the pointer before reading
    // count.
    EXPECT_EQ(BE_ListBaseElemsByName(m.env, "nothing", 0), nullptr);
}

TEST_F(BaseModel, CompareIdTakesKeysFrom100AsKernelIds)
{
    Ref<BaseElem> e(BE_Create("AoUser"));
    BE_SetId(e, 36);
    BE_SetIvrelId(e, 150);
    struct Row {
        int32_t key;
        int32_t expected;
    };
    // Keys below 100 are compared with the ASAM id 36, the others with the kernel id 150. So 99
    // gives -1 (36 is smaller) while 100 gives 1 (150 is larger). The result is the sign and not
    // the difference: for 1035 the ASAM id would differ by exactly -999, the value that reports
    // bad input.
    for (const Row &row : {Row{36, 0}, Row{150, 0}, Row{35, 1}, Row{99, -1}, Row{100, 1}, Row{151, -1},
                           Row{INT32_MIN, 1}, Row{INT32_MAX, -1}, Row{1035, -1}})
        EXPECT_EQ(BE_CompareId(e, row.key), row.expected) << row.key;
}

// Ids at the ends of their range compare without overflow (the sanitizer
// build reports one), and a difference of 999 is not taken for bad input.
TEST_F(BaseModel, CompareIdOrdersIdsAtTheEndsOfTheirRange)
{
    Ref<BaseElem> e(BE_Create("AoUser"));
    struct Row {
        int32_t asamId;
        int32_t ivrelId;
        int32_t key;
        int32_t expected;
    };
    // Subtracting would overflow for pairs such as INT32_MIN and 99 or INT32_MIN and INT32_MAX, so
    // the order has to come from comparisons. In the last row 100 - 1099 is -999, which a caller
    // would read as a failure; the expected answer is -1.
    for (const Row &row : {Row{INT32_MIN, 0, INT32_MIN, 0}, Row{INT32_MIN, 0, 99, -1}, Row{99, 0, INT32_MIN, 1},
                           Row{0, INT32_MAX, INT32_MAX, 0}, Row{0, INT32_MIN, INT32_MAX, -1}, Row{0, INT32_MAX, 100, 1},
                           Row{0, 100, 1099, -1}}) {
        BE_SetId(e, row.asamId);
        BE_SetIvrelId(e, row.ivrelId);
        EXPECT_EQ(BE_CompareId(e, row.key), row.expected) << row.asamId << " " << row.ivrelId << " " << row.key;
    }
}

TEST_F(BaseModel, NameComparisonsOfElementsAndReferencesDifferInTheirPatterns)
{
    Ref<BaseElem> e(BE_Create("AoMeasurement"));
    Ref<BaseRef> r(BR_Create("AoMeasurement"));
    struct Row {
        const char *key;
        int32_t mode;
        bool elementMatches;
        bool referenceMatches;
    };
    // Mode 0 compares exactly and mode 1 ignores case, for both kinds of object. With patterns
    // they part: elements ignore case in modes 2 and 3, references do not, so "aomeas*" matches
    // the element only while "AoMeas*" matches both.
    for (const Row &row :
         {Row{"AoMeasurement", 0, true, true}, Row{"aomeasurement", 0, false, false},
          Row{"aomeasurement", 1, true, true}, Row{"aomeas*", 2, true, false}, Row{"AoMeas*", 2, true, true},
          Row{"AOMEAS?REMENT", 3, true, false}, Row{"Ao*Unit", 2, false, false}}) {
        EXPECT_EQ(BE_CompareName(e, row.key, row.mode) == 0, row.elementMatches) << row.key << " " << row.mode;
        EXPECT_EQ(BR_CompareName(r, row.key, row.mode) == 0, row.referenceMatches) << row.key << " " << row.mode;
    }
}

TEST_F(BaseModel, UnnamedObjects)
{
    Ref<BaseElem> e(BE_Create(nullptr));
    BE_SetId(e, 7);
    Ref<BaseRef> r(BR_Create(nullptr));
    // The second argument changes what a missing name looks like: FALSE gives an empty string,
    // TRUE gives null.
    EXPECT_EQ(take(BE_GetName(e, FALSE)), "");
    EXPECT_EQ(BE_GetName(e, TRUE), nullptr);
    EXPECT_EQ(BE_CompareName(e, "*", 2), 0);
    EXPECT_EQ(BE_CompareName(e, nullptr, 0), 0);
    // The key "*" matches an unnamed reference even in mode 0, where patterns are otherwise not
    // used.
    EXPECT_EQ(BR_CompareName(r, "*", 0), 0);
    // Each row holds a label, the call, the value it must return, the error code and the error
    // text. The value -999 means that no comparison was possible and must not be read as an order.
    // Without a name, the element's message falls back to its id.
    expect_failing_calls({
        failing_call(
            "BR_GetName", [&] { return BR_GetName(r, FALSE); }, nullptr, AO_NO_NAME, "Base relation"),
        failing_call(
            "BE_CompareName", [&] { return BE_CompareName(e, "x", 0); }, -999, AO_NO_NAME, "Base element with id 7"),
        failing_call(
            "BR_CompareName", [&] { return BR_CompareName(r, "x", 2); }, -999, AO_NO_NAME, "Base relation"),
        failing_call(
            "BR_GetInvName", [&] { return BR_GetInvName(r, TRUE); }, nullptr, AO_NO_INVERSE_REFERENCE, " "),
    });
}

TEST_F(BaseModel, InverseRelationships)
{
    Ref<BaseRef> r(BR_Create("r"));
    struct Row {
        int32_t relationship;
        int32_t inverse;
    };
    // The values form the pairs 0 and 1, 2 and 3, 5 and 6, each the inverse of the other. The
    // values 4, 7 and 42 have no partner and give -1 with an error.
    for (const Row &row :
         {Row{0, 1}, Row{1, 0}, Row{2, 3}, Row{3, 2}, Row{5, 6}, Row{6, 5}, Row{4, -1}, Row{7, -1}, Row{42, -1}}) {
        BR_SetRelationship(r, row.relationship);
        // Cleared for every row, because a valid relationship must leave no error code behind and
        // an earlier one would hide that.
        ERR_Reset();
        EXPECT_EQ(BR_GetInvRelationship(r), row.inverse) << row.relationship;
        EXPECT_EQ(ERR_GetLast(), row.inverse == -1 ? AO_UNKNOWN_RELATIONSHIP : ERR_NO_LAST_CODE) << row.relationship;
    }
}

TEST_F(BaseModel, InverseNamesAndRanges)
{
    Ref<BaseRef> a(BR_Create("a")), b(BR_Create("b"));
    // A stored inverse name is enough for BR_GetInvName while no inverse is set. The range has no
    // such substitute and needs the inverse reference itself.
    BR_SetInvName(a, "stored");
    EXPECT_EQ(take(BR_GetInvName(a, FALSE)), "stored");
    ERR_Reset();
    EXPECT_EQ(BR_GetInvRelationRange(a), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NO_INVERSE_REFERENCE, "a"}));
    const RelationRange range{0, 65535};
    BR_SetRelationRange(b, &range);
    pair(a, b);
    EXPECT_EQ(take(BR_GetInvName(a, FALSE)), "b");  // the inverse's name before the stored one
    // The range was set at b only; a reaches it through the inverse.
    const RelationRange *inverseRange = BR_GetInvRelationRange(a);
    ASSERT_NE(inverseRange, nullptr);
    EXPECT_EQ(inverseRange->minimum, 0);
    EXPECT_EQ(inverseRange->maximum, 65535);
    // With null this clears only the side of a. The reference b still points at a until the next
    // call clears it too.
    pair(a, nullptr);
    BR_SetInvReference(b, nullptr);
}

TEST_F(BaseModel, LookupsByTargetAndName)
{
    Model m;
    // Another element object with AoUnit's ASAM id.
    Ref<BaseElem> otherUnit(BE_Create("AnotherUnit"));
    BE_SetId(otherUnit, 13);
    // The target is compared by id and not by pointer: otherUnit is a separate object, but its
    // ASAM id 13 is that of AoUnit. The name then decides between the two references that lead
    // there, and "UNIT" in mode 1 picks "unit".
    Ref<BaseRef> viaSameId(BE_GetBaseRefByNameToBaseElem(m.meas, "UNIT", 1, otherUnit));
    EXPECT_EQ(viaSameId.get(), m.measUnit);
    Ref<BaseRef> byName(BE_GetBaseRefByName(m.meas, "unit*", 2));
    // The pattern fits both "unit_father" and "unit"; the one added first is returned.
    EXPECT_EQ(byName.get(), m.unitFather);
    Ref<BaseAttr> attribute(BE_GetBaseAttrByName(m.meas, "ID", 1));
    EXPECT_EQ(take(BA_GetName(attribute, FALSE)), "id");
    ObjectList *attributes = BE_ListBaseAttrByName(m.meas, "*", 2);
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(attributes->count, 2);
    ObjectListDelete(attributes);

    // Two differences matter to callers. An element without attributes reports AO_NO_BASEATTR,
    // while one whose attributes merely do not match reports AO_NOT_FOUND. And BE_GetBaseRefByElem
    // and BE_FindReference both look for a reference between two elements, but report its absence
    // with different codes.
    expect_failing_calls({
        failing_call(
            "GetBaseRefByNameToBaseElem", [&] { return BE_GetBaseRefByNameToBaseElem(m.meas, "unit", 0, m.test); },
            nullptr, AO_NOT_FOUND, "No base reference at AoMeasurement with name unit"),
        failing_call(
            "GetBaseRefByName", [&] { return BE_GetBaseRefByName(m.meas, "none", 0); }, nullptr, AO_NOT_FOUND,
            "No base reference at AoMeasurement with name none"),
        failing_call(
            "GetBaseRefByElem", [&] { return BE_GetBaseRefByElem(m.unit, m.env); }, nullptr, AO_NOT_FOUND,
            "No base reference between the base elements <AoUnit> and target base element <AoEnvironment>."),
        failing_call(
            "FindReference", [&] { return BE_FindReference(m.unit, m.env); }, nullptr, AO_NO_BASE_REFERENCE,
            "Base reference between AoUnit and AoEnvironment"),
        failing_call(
            "GetRelationType", [&] { return BE_GetRelationType(m.unit, m.env); }, -1, AO_NO_BASE_REFERENCE,
            "Base reference between AoUnit and AoEnvironment"),
        failing_call(
            "GetBaseAttrByName", [&] { return BE_GetBaseAttrByName(m.meas, "none", 0); }, nullptr, AO_NOT_FOUND,
            "No base attribute: none at base element AoMeasurement"),
        failing_call(
            "GetBaseAttrByName without attributes", [&] { return BE_GetBaseAttrByName(m.unit, "x", 0); }, nullptr,
            AO_NO_BASEATTR, "No base attribute: x at base element AoUnit"),
        failing_call(
            "ListBaseAttrByName", [&] { return BE_ListBaseAttrByName(m.meas, "none", 0); }, nullptr, AO_NOT_FOUND,
            "No base attribute <none> at base element <AoMeasurement>"),
        failing_call(
            "ListBaseAttrByName without attributes", [&] { return BE_ListBaseAttrByName(m.unit, "x", 0); }, nullptr,
            AO_NO_BASEATTR, "No base attribute: x"),
        failing_call(
            "ListAttributes", [&] { return BE_ListAttributes(m.unit); }, nullptr, AO_NO_BASEATTR,
            "No base attributes for base element : AoUnit"),
    });
}

// Linking keeps the answers of BE_FindReference for the pairs it asks for:
// a pair without a reference is reported at every lookup, and a reference
// added or retargeted meanwhile is found at once.
TEST_F(BaseModel, KeptReferenceAnswersFollowChanges)
{
    Model m;
    // The memo is not passed to any call; it works by being in scope. It is created after the
    // model, so the linking done in Model is not covered by it.
    ivrel::BaseReferenceMemo memo;
    // The first round can fill the memo and the second can be answered from it. Both must behave
    // alike, including the error for the pair that has no reference.
    for (int round = 0; round < 2; ++round) {
        expect_failing_calls({failing_call(
            "FindReference", [&] { return BE_FindReference(m.unit, m.env); }, nullptr, AO_NO_BASE_REFERENCE,
            "Base reference between AoUnit and AoEnvironment")});
        Ref<BaseRef> kept(BE_FindReference(m.meas, m.unit));
        EXPECT_EQ(kept.get(), m.unitFather);
    }
    BaseRef *added = add_reference(m.unit, "environment", "AoEnvironment", kInfoTo);
    // Sets the target pointer directly, without another BE_LinkChildren. The pair was asked for
    // above and found empty, so a kept "none" has to be dropped at this change.
    BR_SetTargetBaseElem(added, m.env);
    Ref<BaseRef> found(BE_FindReference(m.unit, m.env));
    EXPECT_EQ(found.get(), added);
    // The target moved away: none again.
    BR_SetTargetBaseElem(added, m.test);
    EXPECT_EQ(BE_FindReference(m.unit, m.env), nullptr);
    EXPECT_EQ(ERR_GetLast(), static_cast<uint32_t>(AO_NO_BASE_REFERENCE));
    ERR_Reset();
}

TEST_F(BaseModel, LargeReferenceCollectionsAreSearchedByCurrentNames)
{
    Ref<BaseElem> e(BE_Create("AoMany"));
    std::vector<BaseRef *> references;
    // All references name the same target, so only their own names can tell them apart in the
    // searches below.
    for (int i = 0; i < 60; ++i)
        references.push_back(add_reference(e, ("r" + std::to_string(i)).c_str(), "AoMany", kInfoTo));
    Ref<BaseRef> found(BE_GetBaseRefByName(e, "R41", 1));
    EXPECT_EQ(found.get(), references[41]);
    // The name is changed at the reference itself, without a call to the element that lists it.
    // Any search aid the element keeps must notice this: the old name may no longer match and the
    // new one must be found at once.
    BR_SetName(references[41], "renamed");
    ERR_Reset();
    EXPECT_EQ(BE_GetBaseRefByName(e, "r41", 0), nullptr);
    Ref<BaseRef> renamed(BE_GetBaseRefByName(e, "renamed", 0));
    EXPECT_EQ(renamed.get(), references[41]);

    Ref<Collection> all(COL_Create("all"));
    for (int i = 0; i < 40; ++i) {
        // The Ref gives up its hold at the end of each pass, which leaves the collection as the
        // only holder of the element.
        Ref<BaseElem> other(BE_Create(("E" + std::to_string(i)).c_str()));
        COL_AppendObject(all, other, TRUE);
    }
    Ref<BaseElem> last(static_cast<BaseElem *>(COL_MoveToBottom(all)));
    BE_SetName(last, "Renamed");
    // BE_CompareName serves as the collection's key comparison, and its mode travels as an integer
    // in a pointer argument. Here it is 1, ignoring case, which is why "renamed" finds "Renamed".
    Ref<BaseElem> byName(static_cast<BaseElem *>(
        COL_FindObjects(all, const_cast<char *>("renamed"),
                        reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(&BE_CompareName)),
                        reinterpret_cast<void *>(static_cast<intptr_t>(1)), 1)));
    EXPECT_EQ(byName.get(), last.get());
    COL_DeleteAllObjects(all);
}

TEST_F(BaseModel, RemovingATargetReferenceTakesOnlyItsFirstEntry)
{
    Model m;
    // Linking has already listed "self" at its target AoUnit, so the removal below must take away
    // one of two equal entries and leave the other.
    BE_AddTargetRef(m.unit, m.self, TRUE);  // a second entry of "self"
    BE_RemoveTargetRef(m.unit, m.self);
    BE_RemoveTargetRef(m.unit, m.allMeas);  // not listed: nothing happens
    Ref<BaseRef> stillThere(BE_GetBaseRefByElem(m.unit, m.unit));
    EXPECT_EQ(stillThere.get(), m.self);
}

TEST_F(BaseModel, AttributesHoldNameTypeEnumerationAndFlags)
{
    Ref<BaseAttr> a(BA_Create("kind")), b(BA_Create("kind"));
    EXPECT_TRUE(BA_SetDataTypeByName(a, "DT_ENUM"));
    EXPECT_EQ(BA_GetDataType(a), DT_ENUM);
    expect_failing_calls({
        failing_call(
            "BA_SetDataTypeByName", [&] { return BA_SetDataTypeByName(a, "DT_NONSENSE"); }, FALSE, AO_WRONG_BA_DATATYPE,
            "DT_NONSENSE"),
        failing_call(
            "BA_GetEnumDefName without name", [&] { return BA_GetEnumDefName(a, TRUE); }, nullptr, AO_MISSING_VALUE,
            "Datatype is DT_ENUM but the enumeration name is missing at base attribute kind!"),
        failing_call(
            "BA_GetEnumDefName of a string", [&] { return BA_GetEnumDefName(b, TRUE); }, nullptr, AO_INVALID_DATATYPE,
            "Datatype must be DT_ENUM to have a enumeration type at base attribute kind!"),
    });
    // The rejected name DT_NONSENSE left the earlier data type in place.
    EXPECT_EQ(BA_GetDataType(a), DT_ENUM);
    BA_SetEnumDefName(a, "datatype_enum");
    EXPECT_EQ(take(BA_GetEnumDefName(a, FALSE)), "datatype_enum");

    // Compare: name, then data type, then key, unique and obligatory.
    BA_SetDataTypeByName(b, "DT_ENUM");
    // The attributes count as equal although only a has an enumeration name, so that name takes no
    // part in the comparison.
    EXPECT_EQ(BA_Compare(a, b), 0);
    BA_SetUnique(b, 3);
    EXPECT_EQ(BA_Compare(a, b), -1);
    BA_SetKey(a, 1);
    // The key flag is looked at before the unique flag: a is a key and b is not, which outweighs b
    // being unique.
    EXPECT_EQ(BA_Compare(a, b), 1);
    BA_SetDataTypeByName(b, "DT_STRING");
    // For different data types the result is the difference of the type values and not just -1 or
    // 1. Callers should rely on its sign only.
    EXPECT_EQ(BA_Compare(a, b), DT_ENUM - DT_STRING);
    BA_SetName(b, "other");
    EXPECT_LT(BA_Compare(a, b), 0);

    // A copy: new id, the variable and the key flag only.
    BA_SetObligatory(a, 1);
    // The obligatory flag is set just before the copy, so that its absence in the copy proves it
    // was left out and not merely unset in the original.
    Ref<BaseAttr> copy(BA_Copy(a));
    EXPECT_EQ(take(BA_GetName(copy, FALSE)), "kind");
    EXPECT_EQ(BA_GetDataType(copy), DT_ENUM);
    EXPECT_TRUE(BA_isKey(copy));
    EXPECT_FALSE(BA_IsObligatory(copy));
    const std::string printed = trace_text([&] { BA_Print(copy); });
    EXPECT_NE(printed.find(", name = kind, DATATYPE DT_ENUM, KEY yes"), std::string::npos) << printed;

    Ref<BaseAttr> bare(BA_Create(nullptr));
    EXPECT_EQ(BA_CompareName(bare, "*", 0), 0);
    // BA_Compare answers 1 for an unnamed attribute, not -999 like BA_CompareName. Only the error
    // code tells this from a real order.
    expect_failing_calls({
        failing_call(
            "BA_GetName", [&] { return BA_GetName(bare, TRUE); }, nullptr, AO_NO_ATTROBJ, "BaseAttr"),
        failing_call(
            "BA_CompareName", [&] { return BA_CompareName(bare, "x", 0); }, -999, AO_NO_ATTROBJ, "BaseAttr"),
        failing_call(
            "BA_Compare", [&] { return BA_Compare(bare, a); }, 1, AO_NO_ATTROBJ, "BaseAttr"),
    });
}

TEST_F(BaseModel, CopiesOfElementsAndReferences)
{
    Model m;
    Ref<BaseElem> copy(BE_Copy(m.meas));
    EXPECT_EQ(name_of(copy), "AoMeasurement");
    EXPECT_EQ(BE_GetId(copy), 3);
    EXPECT_EQ(BE_GetIvrelId(copy), 103);
    Ref<BaseElem> father(BE_GetFather(copy));
    // The copy points to the same father as the original, not to a copy of it.
    EXPECT_EQ(father.get(), m.test);
    // The copied references and attributes belong to the copy.
    Ref<BaseRef> reference(BE_GetBaseRefByName(copy, "unit", 0));
    ASSERT_NE(reference.get(), nullptr);
    EXPECT_NE(reference.get(), m.measUnit);
    Ref<BaseElem> owner(BR_GetBaseElem(reference)), target(BR_GetTargetBaseElem(reference));
    EXPECT_EQ(owner.get(), copy.get());
    EXPECT_EQ(target.get(), m.unit);
    EXPECT_EQ(BR_GetType(reference), 1);
    // The original "unit" has relationship 2, yet the copy reads 0, which is also the value for a
    // father reference. Whoever needs the relationship must set it again on the copy.
    EXPECT_EQ(BR_GetRelationship(reference), 0);  // not copied
    Ref<BaseRef> noInverse(BR_GetInvReference(reference));
    EXPECT_EQ(noInverse.get(), nullptr);
    Ref<BaseAttr> attribute(BE_GetBaseAttrByName(copy, "name", 0));
    Ref<BaseElem> attributeOwner(BA_GetBaseElem(attribute));
    EXPECT_EQ(attributeOwner.get(), copy.get());
    // The copy lists no children.
    EXPECT_EQ(BE_GetBaseElemById(copy, 13), nullptr);
}

TEST_F(BaseModel, ArgumentChecks)
{
    Ref<BaseElem> e(BE_Create("AoE"));
    Ref<BaseAttr> a(BA_Create("a"));
    Ref<BaseRef> r(BR_Create("r"));
    // A null argument reports AO_NO_OBJECT, an object of another kind AO_WRONG_OBJECT with its
    // type number: 1004 for an attribute, 1005 for an element, 1006 for a reference. The casts
    // pass real kernel objects, so there is a type to read. The failure value depends on the
    // function, for example 100 from BE_GetIvrelId, -999 from the comparisons and -1 from
    // BR_GetType.
    expect_failing_calls({
        failing_call(
            "BE_GetName", [&] { return BE_GetName(nullptr, TRUE); }, nullptr, AO_NO_OBJECT, "BaseElem"),
        failing_call(
            "BE_GetIvrelId", [&] { return BE_GetIvrelId(reinterpret_cast<BaseElem *>(a.get())); }, 100, AO_WRONG_OBJECT,
            "expected: BE, input: 1004"),
        failing_call(
            "BE_CompareId", [&] { return BE_CompareId(reinterpret_cast<BaseElem *>(r.get()), 1); }, -999,
            AO_WRONG_OBJECT, "Expected: BE, input: 1006"),
        failing_call(
            "BE_AddChild", [&] { return BE_AddChild(e, reinterpret_cast<BaseElem *>(a.get()), TRUE); }, FALSE,
            AO_WRONG_OBJECT, "expected: BE (child), input: 1004"),
        failing_call(
            "BE_AddChild none", [&] { return BE_AddChild(e, nullptr, TRUE); }, FALSE, AO_NO_OBJECT,
            "Child BaseElement"),
        failing_call(
            "BE_FindReference", [&] { return BE_FindReference(e, reinterpret_cast<BaseElem *>(a.get())); }, nullptr,
            AO_WRONG_OBJECT, "Expected: BE, input: 1004 (Target)"),
        failing_call(
            "BE_GetRelationType", [&] { return BE_GetRelationType(e, nullptr); }, -1, AO_NO_OBJECT,
            "BaseElem (Target)"),
        failing_call(
            "BE_AddReference", [&] { return BE_AddReference(e, reinterpret_cast<BaseRef *>(a.get()), TRUE); }, FALSE,
            AO_WRONG_OBJECT, "expected: BR, input: 1004"),
        failing_call(
            "BA_GetDataType", [&] { return BA_GetDataType(nullptr); }, DT_UNKNOWN, AO_NO_OBJECT, "BaseAttr"),
        failing_call(
            "BR_GetType", [&] { return BR_GetType(reinterpret_cast<BaseRef *>(e.get())); }, -1, AO_WRONG_OBJECT,
            "expected: BR, input: 1005"),
        failing_call(
            "BR_CompareName", [&] { return BR_CompareName(reinterpret_cast<BaseRef *>(e.get()), "x", 0); }, -999,
            AO_WRONG_OBJECT, "Expected: BR, input: 1005"),
        failing_call(
            "BE_ListReferences", [&] { return BE_ListReferences(e); }, nullptr, AO_NO_BASEREF,
            "No base reference at element AoE"),
    });
}

// The last outside holds of one linked model given back by two threads at
// once (as when a program's threads end while the delete thread gives back
// old instances): each release may start taking the model apart, and the
// two never work on it at the same time.  The sanitizers see the fault.
TEST_F(BaseModel, TwoThreadsGivingBackTheLastHoldsTakeTheModelApartInTurn)
{
    // Whether the two threads meet depends on timing, so a single pass would prove little. Each
    // round builds a new model and a new capture, and the count starts from zero.
    for (int round = 0; round < 200; ++round) {
        TraceCapture trace;
        DebugLevel level(14);
        auto *m = new Model;
        m->drop_working_collection();
        std::atomic<int> ready{0};
        auto release = [&](BaseElem *first, BaseElem *second) {
            ready.fetch_add(1);
            // Both threads wait here until the other has arrived, so that their releases overlap
            // instead of running one after the other.
            while (ready.load() < 2) {
            }
            BE_Delete(first);
            BE_Delete(second);
        };
        // Each thread gives back two of the four remaining holds, from different parts of the
        // model, so either one may turn out to release the last.
        std::thread a(release, m->env, m->unit), b(release, m->meas, m->test);
        a.join();
        b.join();
        // The threads have used up these holds; the destructor must not give them back again.
        m->env = m->test = m->meas = m->unit = nullptr;
        delete m;
        // Exactly four: fewer would mean an element was left over, more that one was taken apart
        // twice.
        ASSERT_EQ(trace.count("BE_Delete deleting"), 4) << "round " << round;
    }
}

TEST_F(BaseModel, IdsAreUniqueAcrossThreads)
{
    constexpr int kThreads = 4, kEach = 500;
    // Each thread writes only to its own inner vector, so the ids can be gathered without a lock
    // that might hide a race in the numbering.
    std::vector<std::vector<uint32_t>> attributeIds(kThreads), referenceIds(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                BaseAttr *a = BA_Create(nullptr);
                BaseRef *r = BR_Create(nullptr);
                attributeIds[t].push_back(a->id.low);
                referenceIds[t].push_back(r->id.low);
                // The objects are destroyed at once, so the check also covers that an id is not
                // handed out again after its object is gone.
                BA_Delete(a);
                BR_Delete(r);
            }
        });
    for (std::thread &t : threads)
        t.join();
    // Attributes and references are checked separately: 4 threads with 500 objects each must give
    // 2000 different ids per kind. Nothing is said about an attribute and a reference sharing one.
    for (auto *ids : {&attributeIds, &referenceIds}) {
        std::set<uint32_t> distinct;
        for (const auto &perThread : *ids)
            distinct.insert(perThread.begin(), perThread.end());
        EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kEach));
    }
}

}  // namespace

}  // namespace base_model_test
