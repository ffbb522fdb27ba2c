// Application elements: the checks of their routines, their ids, their
// lists and the threshold at which they are destroyed, their cards and
// security fields, and the environment routines they lean on.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "model/application/appl_elem.h"
#include "foundation/containers/collection_cursor.h"
#include "foundation/containers/collection_removals.h"
#include "ivrel_access_control.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_initial_rights.h"
#include "ivrel_object.h"
#include "ivrel_service.h"
#include "ivrel_trace.h"
#include "support/test_support.h"

namespace appl_elem_test {

namespace {

using namespace ivtest;

using ApplElemTest = KernelTest;

// A missing element is reported with the kind's name, another kind with the
// type code found; the routine answers its failure value.
TEST_F(ApplElemTest, RoutinesCheckTheirElement)
{
    Collection *col = COL_Create("c");
    const FailingCall calls[] = {
        failing_call(
            "id with COL", [&] { return AE_GetId(reinterpret_cast<ApplElem *>(col)); }, 0, AO_WRONG_OBJECT,
            "expected: AE, input: 1008"),
        failing_call(
            "compare with COL", [&] { return AE_CompareName(reinterpret_cast<ApplElem *>(col), "x", 0); }, -999,
            AO_WRONG_OBJECT, "Expected: AE, input: 1008"),
        failing_call(
            "name missing", [] { return AE_GetName(nullptr, 1); }, static_cast<char *>(nullptr), AO_NO_OBJECT,
            "Application element"),
        failing_call(
            "delete with COL", [&] { return AE_Delete(reinterpret_cast<ApplElem *>(col)); }, FALSE, AO_WRONG_OBJECT,
            "expected: AE, input: 1008"),
        failing_call(
            "increase missing", [] { return AE_IncreaseRef(nullptr); }, FALSE, AO_NO_OBJECT, "Application element"),
    };
    expect_failing_calls(calls);
    releaseRef(col);
}

// A long element list searched by name through AE_CompareName finds the
// first element of that name, exactly or ignoring case; a nameless element
// before it is compared (and reported) as the walk from the first slot does.
TEST_F(ApplElemTest, ElementListsAreSearchedByName)
{
    const auto compare = reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(&AE_CompareName));
    Collection *list = COL_Create("elements");
    std::vector<ApplElem *> elements;
    for (int i = 0; i < 100; ++i) {
        elements.push_back(AE_Create(("Elem" + std::to_string(i % 90)).c_str(), nullptr));
        COL_AppendObject(list, elements.back(), TRUE);
    }
    auto find = [&](const char *name, intptr_t mode) {
        ERR_Reset();
        void *found = COL_FindObjects(list, const_cast<char *>(name), compare, reinterpret_cast<void *>(mode), 1);
        releaseRef(found);
        return found;
    };
    EXPECT_EQ(find("Elem7", 0), elements[7]);
    EXPECT_EQ(find("elem95", 0), nullptr);
    EXPECT_EQ(find("ELEM89", 1), elements[89]);
    EXPECT_FALSE(ERR_isOccured());

    ApplElem *nameless = AE_Create(nullptr, nullptr);
    ASSERT_TRUE(COL_InsertObject(list, nameless, TRUE));  // before the cursor's element, 89
    EXPECT_EQ(find("Elem5", 0), elements[5]);
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_EQ(find("Elem89", 0), elements[89]);
    EXPECT_EQ(last_report().code, AO_NO_NAME);
    EXPECT_EQ(find("Missing", 0), nullptr);
    EXPECT_EQ(last_report().code, AO_NO_NAME);

    COL_Delete(list);
    releaseRef(nameless);
    for (ApplElem *element : elements)
        releaseRef(element);
}

// The debug lines show the count an increase left and the count at which the
// element is destroyed.
TEST_F(ApplElemTest, DebugLinesShowTheCount)
{
    TraceCapture trace;
    DebugLevel level(16);
    ApplElem *element = AE_Create("Unit", nullptr);
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<void *>(element));
    increaseRef(element);
    releaseRef(element);
    EXPECT_EQ(trace.count("AE_IncreaseRef application element Unit (" + std::string(address) + ") refCnt 2\n"), 1);
    EXPECT_EQ(trace.count("AE_Delete deleting"), 0);
    releaseRef(element);
    EXPECT_EQ(trace.count("AE_Delete deleting application element Unit (" + std::string(address) + ") refCnt 0\n"), 1);
}

int32_t count_of(const ApplElem *element) { return reinterpret_cast<const ObjectHeader *>(element)->refCount; }

// The model a storage driver builds while it opens an environment: base
// elements of ids 1 (environment), 2 (test) and 13 (unit), elements of
// them with attributes, all added to the environment of a service.
class Model {
public:
    Model()
    {
        service = SRV_Create("svc", nullptr);
        environment = ENV_Create("env", service);
        for (int32_t id : {1, 2, 13}) {
            BaseElem *base = BE_Create(("be" + std::to_string(id)).c_str());
            BE_SetId(base, id);
            bases.push_back(base);
        }
        idBase = BA_Create("id");
    }
    ~Model()
    {
        releaseRef(environment);
        releaseRef(service);
        for (BaseElem *base : bases)
            releaseRef(base);
        releaseRef(idBase);
    }
    Model(const Model &) = delete;
    Model &operator=(const Model &) = delete;

    BaseElem *base(int32_t id) const { return bases[id == 1 ? 0 : id == 2 ? 1 : 2]; }

    // A new element of the base id with the named attributes ("id" derives
    // from the base attribute "id"), added to the environment; the caller
    // keeps its reference.
    ApplElem *element(const char *name, int32_t baseId, std::initializer_list<const char *> attributes = {})
    {
        ApplElem *element = AE_Create(name, base(baseId));
        for (const char *attributeName : attributes) {
            ApplAttr *attribute = AA_Create(attributeName, std::string(attributeName) == "id" ? idBase : nullptr);
            AE_AddAttribute(element, attribute, TRUE);
            releaseRef(attribute);
        }
        EXPECT_TRUE(ENV_AddApplElem(environment, element));
        return element;
    }

    Service *service;
    Environment *environment;
    std::vector<BaseElem *> bases;
    BaseAttr *idBase;
};

// A new element takes the next serial id; an id set explicitly raises the
// serial above it, a lower one leaves it alone.
TEST_F(ApplElemTest, IdsComeFromASerialThatSetIdRaises)
{
    ApplElem *first = AE_Create("first", nullptr);
    ApplElem *second = AE_Create("second", nullptr);
    EXPECT_EQ(AE_GetId(second), AE_GetId(first) + 1);

    const int32_t high = AE_GetId(second) + 500;
    EXPECT_TRUE(AE_SetId(first, high));
    EXPECT_EQ(AE_GetId(first), high);
    ApplElem *third = AE_Create("third", nullptr);
    EXPECT_EQ(AE_GetId(third), high + 1);
    EXPECT_TRUE(AE_SetId(second, 3));
    ApplElem *fourth = AE_Create("fourth", nullptr);
    EXPECT_EQ(AE_GetId(fourth), high + 2);

    // The largest id would leave none for new elements.
    EXPECT_FALSE(AE_SetId(second, INT32_MAX));
    EXPECT_EQ(last_report().code, AO_OUT_OF_RANGE);
    EXPECT_EQ(AE_GetId(second), 3);
    for (ApplElem *element : {first, second, third, fourth})
        releaseRef(element);
}

// Threads setting ids at once: the serial ends above the largest of them.
TEST_F(ApplElemTest, ConcurrentSetIdsLeaveTheSerialAboveTheLargest)
{
    ApplElem *probe = AE_Create("probe", nullptr);
    const int32_t base = AE_GetId(probe) + 1000;
    releaseRef(probe);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([base, t] {
            for (int i = 0; i < 200; ++i) {
                ApplElem *element = AE_Create(nullptr, nullptr);
                AE_SetId(element, base + i * 4 + t);
                releaseRef(element);
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    ApplElem *next = AE_Create("next", nullptr);
    EXPECT_GT(AE_GetId(next), base + 799);
    releaseRef(next);
}

// Once the largest 32-bit id is handed out, creation is refused with a
// report instead of wrapping to negative ids.
TEST_F(ApplElemTest, TheSerialNeverPassesTheLargestId)
{
    if (ran_in_own_process())
        return;  // the serial is process-wide
    ApplElem *element = AE_Create("e", nullptr);
    ASSERT_TRUE(AE_SetId(element, INT32_MAX - 1));
    ApplElem *last = AE_Create("last", nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(AE_GetId(last), INT32_MAX);
    ERR_Reset();
    EXPECT_EQ(AE_Create("none", nullptr), nullptr);
    EXPECT_EQ(last_report().code, AO_OUT_OF_RANGE);
    releaseRef(last);
    releaseRef(element);
}

// A new element: selected and loadable, level -1, no lists; asking for a
// predecessor then answers none without a report.  An unnamed one matches
// only no key or "*".
TEST_F(ApplElemTest, NewElementState)
{
    ApplElem *element = AE_Create(nullptr, nullptr);
    EXPECT_EQ(element->flags, ivrel::kAeSelected | ivrel::kAeLoadable);
    EXPECT_EQ(element->level, -1);
    EXPECT_EQ(element->predecessors, nullptr);
    EXPECT_EQ(element->attributes, nullptr);
    EXPECT_EQ(AE_GetPredecessor(element, 0), nullptr);
    EXPECT_EQ(AE_ListSuccessors(element), nullptr);
    EXPECT_FALSE(ERR_isOccured());

    EXPECT_EQ(AE_CompareName(element, nullptr, 0), 0);
    EXPECT_EQ(AE_CompareName(element, "*", 2), 0);
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_EQ(AE_CompareName(element, "x", 0), -999);
    EXPECT_EQ(last_report().code, AO_NO_NAME);
    EXPECT_EQ(last_report().parameter, "Application element of type 0");
    releaseRef(element);
}

// A renamed element is found under its new name by a search through the
// name index of a long list, and no more under the old one.
TEST_F(ApplElemTest, RenamedElementIsFoundUnderItsNewName)
{
    const auto compare = reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(&AE_CompareName));
    Collection *list = COL_Create("elements");
    std::vector<ApplElem *> elements;
    for (int i = 0; i < 60; ++i) {
        elements.push_back(AE_Create(("E" + std::to_string(i)).c_str(), nullptr));
        COL_AppendObject(list, elements.back(), TRUE);
    }
    auto find = [&](const char *name) {
        void *found = COL_FindObjects(list, const_cast<char *>(name), compare, nullptr, 1);
        releaseRef(found);
        return found;
    };
    EXPECT_EQ(find("E40"), elements[40]);
    EXPECT_TRUE(AE_SetName(elements[40], "Renamed"));
    EXPECT_EQ(find("Renamed"), elements[40]);
    EXPECT_EQ(find("E40"), nullptr);

    EXPECT_FALSE(AE_SetName(elements[41], nullptr));
    EXPECT_EQ(AE_GetName(elements[41], TRUE), nullptr);
    COL_Delete(list);
    for (ApplElem *element : elements)
        releaseRef(element);
}

// Two attributes, a successor and a predecessor each hold a reference back:
// the element outlives every release that leaves more than those four, and
// the one that leaves four destroys it and unhooks it from all of them.
TEST_F(ApplElemTest, DestroyedAtTheThresholdOfItsBackReferences)
{
    ApplElem *element = AE_Create("E", nullptr);
    ApplElem *successor = AE_Create("S", nullptr);
    ApplElem *predecessor = AE_Create("P", nullptr);
    ApplAttr *attributes[2] = {AA_Create("a", nullptr), AA_Create("b", nullptr)};
    for (ApplAttr *attribute : attributes)
        ASSERT_TRUE(AE_AddAttribute(element, attribute, TRUE));
    ASSERT_TRUE(AE_AddSuccessor(element, successor));
    ASSERT_TRUE(AE_AddPredecessor(successor, element));
    ASSERT_TRUE(AE_AddPredecessor(element, predecessor));
    ASSERT_TRUE(AE_AddSuccessor(predecessor, element));
    AE_IncreaseRef(element);
    ASSERT_EQ(count_of(element), 6);

    TraceCapture trace;
    DebugLevel level(15);
    releaseRef(element);
    EXPECT_EQ(trace.count("AE_Delete deleting application element E"), 0);
    ApplElem *back = AE_GetPredecessor(successor, 0);
    EXPECT_EQ(back, element);
    releaseRef(back);

    releaseRef(element);  // leaves 4: destroyed
    EXPECT_EQ(trace.count("AE_Delete deleting application element E"), 1);
    for (ObjectList *left : {AE_ListPredecessors(successor), AE_ListSuccessors(predecessor)}) {
        EXPECT_EQ(ObjectListGetCount(left), 0);
        ObjectListDelete(left);
    }
    for (ApplAttr *attribute : attributes) {
        EXPECT_EQ(AA_GetApplElem(attribute), nullptr);
        releaseRef(attribute);
    }
    EXPECT_EQ(count_of(successor), 1);
    EXPECT_EQ(count_of(predecessor), 1);
    releaseRef(successor);
    releaseRef(predecessor);
}

// The members of the element's five lists as the lists count them.
int32_t listed_members(ApplElem *element)
{
    int32_t members = 0;
    for (Collection *list : std::initializer_list<Collection *>{
             element->attributes, element->references, element->successors, element->predecessors, element->pool})
        members += COL_GetCount(list);
    return members;
}

// The element's tally of its lists' members, which each release reads
// instead of the lists (DestroyedAtTheThresholdOfItsBackReferences shows the
// rule), follows every way a list changes: appends, removals by position and
// by object (holes), a list emptied at once, a list given up or replaced, and
// the lists of a copy.
TEST_F(ApplElemTest, TheTallyOfItsListsFollowsEveryChange)
{
    ApplElem *element = AE_Create("E", nullptr);
    // The members here hold no reference back, as an element's relatives
    // would: the test holds as many as the lists could count.
    constexpr int kHeld = 64;
    for (int i = 0; i < kHeld; ++i)
        AE_IncreaseRef(element);
    ApplElem *other = AE_Create("O", nullptr);
    std::vector<ApplElem *> members;
    for (int i = 0; i < 40; ++i)
        members.push_back(AE_Create(("M" + std::to_string(i)).c_str(), nullptr));
    Collection *old = nullptr;
    const struct {
        const char *step;
        std::function<void()> change;
    } steps[] = {
        {"an attribute",
         [&] {
             ApplAttr *attribute = AA_Create("a", nullptr);
             EXPECT_TRUE(AE_AddAttribute(element, attribute, TRUE));
             releaseRef(attribute);
         }},
        {"a successor, a predecessor and a reference",
         [&] {
             EXPECT_TRUE(AE_AddSuccessor(element, other));
             EXPECT_TRUE(AE_AddPredecessor(element, other));
             EXPECT_TRUE(AE_AddReference(element, other));
         }},
        {"the successor removed", [&] { EXPECT_TRUE(AE_RemoveSuccessor(element, other)); }},
        {"a pool of 40",
         [&] {
             ivrel::set_list(element, element->pool, COL_Create("pool"));
             for (ApplElem *member : members)
                 EXPECT_TRUE(COL_AppendObject(element->pool, member, TRUE));
         }},
        {"removals by object that leave holes",
         [&] {
             ivrel::collection_leaves_holes(element->pool);
             EXPECT_TRUE(COL_RemoveObject(element->pool, members[5]));
             EXPECT_TRUE(COL_RemoveObject(element->pool, members[6]));
             EXPECT_GT(ivrel::collection_slots(element->pool), COL_GetCount(element->pool));
         }},
        {"the pool emptied at once", [&] { EXPECT_TRUE(COL_DeleteAllObjects(element->pool)); }},
        {"the pool replaced; the old one changes after",
         [&] {
             EXPECT_TRUE(COL_AppendObject(element->pool, members[0], TRUE));
             old = element->pool;
             Collection *fresh = COL_Create("fresh");
             EXPECT_TRUE(COL_AppendObject(fresh, members[1], TRUE));
             ivrel::set_list(element, element->pool, fresh);
             EXPECT_TRUE(COL_AppendObject(old, members[2], TRUE));
         }},
    };
    for (const auto &step : steps) {
        step.change();
        EXPECT_EQ(element->listed.load(), listed_members(element)) << step.step;
    }
    releaseRef(old);
    ApplElem *copy = AE_Copy(element);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(AE_GetApplAttrCount(copy), 1);
    EXPECT_EQ(copy->listed.load(), listed_members(copy));

    releaseRef(copy);

    // Left with the attribute, which holds a reference back, the element
    // goes with the release that leaves that one only.
    EXPECT_TRUE(AE_RemovePredecessor(element, other));
    EXPECT_TRUE(AE_RemoveReference(element, other));
    Collection *pool = element->pool;
    ivrel::set_list(element, element->pool, nullptr);
    releaseRef(pool);
    EXPECT_EQ(element->listed.load(), 1);
    TraceCapture trace;
    DebugLevel level(15);
    for (int i = 0; i < kHeld; ++i)
        releaseRef(element);
    EXPECT_EQ(trace.count("AE_Delete deleting application element E"), 0);
    releaseRef(element);
    EXPECT_EQ(trace.count("AE_Delete deleting application element E"), 1);
    releaseRef(other);
    for (ApplElem *member : members)
        releaseRef(member);
}

// Destroying an element clears what refers to it: the father of a child
// (with the child's father-known flag) and the target of a reference.
TEST_F(ApplElemTest, DestroyingClearsFathersAndReferenceTargets)
{
    ApplElem *father = AE_Create("F", nullptr);
    ApplElem *child = AE_Create("C", nullptr);
    // As the father lookup keeps it: a reference held by the child, the
    // child among the father's referencing objects.
    AE_IncreaseRef(father);
    child->father = father;
    child->flags |= ivrel::kAeFatherKnown;
    ASSERT_TRUE(AE_AddReference(father, child));
    ApplRef *reference = AR_Create("to_father", "F");
    ASSERT_TRUE(AR_SetTargetApplElem(reference, father));

    releaseRef(father);  // the child's and the reference's back references are internal
    EXPECT_EQ(child->father, nullptr);
    EXPECT_EQ(child->flags & ivrel::kAeFatherKnown, 0u);
    EXPECT_EQ(AR_GetAvailableTargetApplElem(reference), nullptr);
    EXPECT_EQ(count_of(child), 1);
    releaseRef(reference);
    releaseRef(child);
}

// A reference attribute held past its element (as the instances handed to
// the delete thread hold theirs) leaves its target's referencing objects
// with the element: its last release, maybe on the delete thread, then
// never reaches the target, which this thread may be tearing down by then.
TEST_F(ApplElemTest, DestroyingTakesItsReferenceAttributesOutOfTheirTargets)
{
    ApplElem *element = AE_Create("E", nullptr);
    ApplElem *target = AE_Create("T", nullptr);
    ApplAttr *attribute = AA_Create("to_t", nullptr);  // ours stands for an instance's
    ApplRef *reference = AR_Create("to_t", "T");
    ASSERT_TRUE(AA_SetReference(attribute, reference));
    releaseRef(reference);  // the attribute holds it
    ASSERT_TRUE(AR_SetTargetApplElem(reference, target));
    ASSERT_TRUE(AE_AddAttribute(element, attribute, TRUE));
    auto referenced = [&] { return target->references && COL_ObjectIn(target->references, reference); };
    ASSERT_TRUE(referenced());

    releaseRef(element);
    EXPECT_FALSE(referenced());
    EXPECT_EQ(AR_GetAvailableTargetApplElem(reference), nullptr);
    EXPECT_EQ(count_of(target), 1);
    releaseRef(target);
    releaseRef(attribute);  // the last: its reference goes without a target
}

// The element lists: removal takes exactly the object out and forgets the
// father; the lists combine in their documented orders.
TEST_F(ApplElemTest, ElementListsAndTheirCombinations)
{
    ApplElem *element = AE_Create("E", nullptr);
    ApplElem *a = AE_Create("A", nullptr);
    ApplElem *b = AE_Create("B", nullptr);
    ApplElem *c = AE_Create("C", nullptr);
    AccessControlList *acl = ACL_Create();
    AE_AddPredecessor(element, a);
    AE_AddPredecessor(element, b);
    AE_AddPredecessor(element, a);
    AE_AddSuccessor(element, c);
    AE_AddReference(element, b);
    AE_AddReference(element, c);

    auto names = [](ObjectList *list) {
        std::string text;
        for (int32_t i = 0; i < ObjectListGetCount(list); ++i)
            text += AE_GetName(static_cast<ApplElem *>(list->objects[i]), TRUE);
        ObjectListDelete(list);
        return text;
    };
    EXPECT_EQ(names(AE_ListPredecessors(element)), "AB");
    EXPECT_EQ(names(AE_ListConnected(element)), "CAB");
    Collection *connected = AE_GetConnected(element);
    EXPECT_EQ(names(COL_GetObjectList(connected, 0, -1)), "ABACBC");
    COL_Delete(connected);

    ApplElem *second = AE_GetPredecessor(element, 1);
    EXPECT_EQ(second, b);
    releaseRef(second);
    ERR_Reset();
    EXPECT_EQ(AE_GetPredecessor(element, 3), nullptr);
    EXPECT_TRUE(ERR_isOccured());  // AO_EVENT

    element->flags |= ivrel::kAeFatherKnown;
    EXPECT_FALSE(AE_RemovePredecessor(element, c));
    EXPECT_EQ(element->flags & ivrel::kAeFatherKnown, 0u);
    EXPECT_TRUE(AE_RemovePredecessor(element, a));  // the first of the two
    EXPECT_EQ(names(COL_GetObjectList(element->predecessors, 0, -1)), "BA");
    EXPECT_FALSE(AE_RemoveSuccessor(element, a));
    EXPECT_TRUE(AE_RemoveReference(element, c));

    const FailingCall calls[] = {
        failing_call(
            "missing predecessor", [&] { return AE_RemovePredecessor(element, nullptr); }, FALSE, AO_NO_OBJECT,
            "Application element predecessor"),
        failing_call(
            "missing successor", [&] { return AE_AddSuccessor(element, nullptr); }, FALSE, AO_NO_OBJECT,
            "Application element successor"),
        failing_call(
            "missing reference", [&] { return AE_AddReference(element, nullptr); }, FALSE, AO_NO_OBJECT, "Any object"),
        failing_call(
            "other of another kind", [&] { return AE_RemoveSuccessor(element, reinterpret_cast<ApplElem *>(acl)); },
            FALSE, AO_WRONG_OBJECT, "expected: AE, input: 1024"),
        failing_call(
            "element of another kind", [&] { return AE_RemoveReference(reinterpret_cast<ApplElem *>(acl), a); }, FALSE,
            AO_WRONG_OBJECT, "Expected: AE, input: 1024"),
    };
    expect_failing_calls(calls);

    // The loop runs over the successors.
    int32_t seen = 0;
    EXPECT_TRUE(AE_Loop(
        element,
        [](void *member, void *argument) -> ivbool {
            *static_cast<int32_t *>(argument) += AE_GetId(static_cast<ApplElem *>(member)) == 0 ? 0 : 1;
            return TRUE;
        },
        &seen));
    EXPECT_EQ(seen, 1);

    releaseRef(acl);
    releaseRef(element);
    for (ApplElem *other : {a, b, c})
        releaseRef(other);
}

// A connected list of many members: the successors as they stand, repeats
// kept, then each predecessor and reference not yet listed, in order; every
// member's count is back where it was once the list is gone.
TEST_F(ApplElemTest, ConnectedListOfManyMembersKeepsOrderAndCounts)
{
    ApplElem *element = AE_Create("E", nullptr);
    std::vector<ApplElem *> x;
    for (int i = 0; i < 40; ++i)
        x.push_back(AE_Create(("X" + std::to_string(i)).c_str(), nullptr));
    for (int i : {0, 1, 0})
        AE_AddSuccessor(element, x[i]);
    for (int i = 1; i <= 30; ++i)
        AE_AddPredecessor(element, x[i]);
    AE_AddPredecessor(element, x[5]);
    for (int i = 20; i < 40; ++i)
        AE_AddReference(element, x[i]);
    AE_AddReference(element, x[39]);
    std::vector<int32_t> before;
    for (ApplElem *member : x)
        before.push_back(member->header.refCount);

    std::string expected = "X0 X1 X0";
    for (int i = 2; i < 40; ++i)
        expected += " X" + std::to_string(i);
    ObjectList *connected = AE_ListConnected(element);
    std::string listed;
    for (int32_t i = 0; i < ObjectListGetCount(connected); ++i)
        listed += (i ? " " : "") + std::string(AE_GetName(static_cast<ApplElem *>(connected->objects[i]), TRUE));
    EXPECT_EQ(listed, expected);
    ObjectListDelete(connected);
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_EQ(x[i]->header.refCount, before[i]) << "X" << i;

    releaseRef(element);
    for (ApplElem *member : x)
        releaseRef(member);
}

// Cards hold pointer-sized values by exact name.  Only a card stored as an
// owned block is freed, when it gets another value or the element goes; a
// plain number never is, even beside owned cards, and a copy owns nothing.
// (The sanitizer build sees a leaked or wrongly freed block.)
TEST_F(ApplElemTest, CardsFreeOnlyTheBlocksTheyOwn)
{
    ApplElem *element = AE_Create("E", nullptr);
    EXPECT_TRUE(AE_SetCard(element, "handle", 7, FALSE));
    EXPECT_EQ(AE_GetCard(element, "handle"), 7);
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_EQ(AE_GetCard(element, "HANDLE"), 0);
    EXPECT_EQ(last_report().code, AO_NO_CARD);
    EXPECT_EQ(last_report().parameter, "HANDLE");

    const intptr_t wide = static_cast<intptr_t>(INT64_C(0x123456789a));
    EXPECT_TRUE(AE_SetCard(element, "wide", wide, FALSE));
    EXPECT_EQ(AE_GetCard(element, "wide"), wide);

    void *block = std::malloc(32);
    EXPECT_TRUE(AE_SetCard(element, "block", reinterpret_cast<intptr_t>(block), TRUE));
    EXPECT_EQ(AE_GetCard(element, "block"), reinterpret_cast<intptr_t>(block));
    EXPECT_TRUE(AE_SetCard(element, "block", reinterpret_cast<intptr_t>(std::malloc(8)), TRUE));  // frees the first
    EXPECT_TRUE(AE_SetCard(element, "handle", 9, FALSE));
    EXPECT_FALSE(AE_SetCard(element, nullptr, 1, TRUE));

    ApplElem *copy = AE_Copy(element);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(AE_GetCard(copy, "block"), AE_GetCard(element, "block"));
    releaseRef(copy);  // the block stays the element's
    releaseRef(element);
}

// The initial rights are made once, empty with room for 16, and stay the
// element's; setting none frees them.
TEST_F(ApplElemTest, InitialRightsAreTheElementsOwn)
{
    ApplElem *element = AE_Create("E", nullptr);
    InitialRightSequence *rights = AE_GetInitialRights(element);
    ASSERT_NE(rights, nullptr);
    EXPECT_EQ(rights->count, 0);
    EXPECT_EQ(rights->capacity, 16);
    EXPECT_EQ(AE_GetInitialRights(element), rights);
    EXPECT_TRUE(AE_SetInitialRights(element, nullptr));
    EXPECT_TRUE(AE_SetInitialRights(element, InitialRightSequenceCreate(2)));
    EXPECT_EQ(AE_GetInitialRights(element)->capacity, 2);

    EXPECT_EQ(AE_GetSecurityLevel(element), 0);
    EXPECT_TRUE(AE_SetSecurityLevel(element, 5));
    EXPECT_EQ(AE_GetSecurityLevel(element), 5);
    EXPECT_EQ(AE_GetSecurityLevel(nullptr), -1);
    EXPECT_EQ(AE_GetUserGroupObject(nullptr), nullptr);
    EXPECT_EQ(last_report().parameter, "AO_ApplElem");
    releaseRef(element);
}

// A copy keeps the id, name, level, kept flags, access-control list, rights
// and cards; its attributes are copies that belong to it; the lists, the
// environment and the security level stay behind.
TEST_F(ApplElemTest, CopyKeepsTheIdAndOwnsCopiesOfTheAttributes)
{
    Model model;
    ApplElem *element = model.element("Test", 2, {"id", "name"});
    ASSERT_TRUE(AE_SetId(element, 12));
    element->level = 3;
    element->flags |= ivrel::kAeMarked | ivrel::kAeLinked;
    AE_SetVirtual(element, TRUE);
    AE_SetSecurityLevel(element, 1);
    AccessControlList *acl = ACL_Create();
    AE_SetAccessControlList(element, acl);
    releaseRef(acl);
    AE_GetInitialRights(element);
    ApplElem *other = AE_Create("Other", nullptr);
    AE_AddSuccessor(element, other);

    ApplElem *copy = AE_Copy(element);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(AE_GetId(copy), 12);
    EXPECT_STREQ(AE_GetName(copy, TRUE), "Test");
    EXPECT_EQ(copy->level, 3);
    EXPECT_EQ(copy->flags, ivrel::kAeMarked | ivrel::kAeSelected | ivrel::kAeVirtual | ivrel::kAeLoadable);
    EXPECT_EQ(AE_GetBeId(copy), 2);
    EXPECT_EQ(AE_GetApplAttrCount(copy), 2);
    for (int32_t i = 0; i < 2; ++i) {
        ApplAttr *mine = AE_GetApplAttrByPos(copy, i);
        ApplAttr *theirs = AE_GetApplAttrByPos(element, i);
        EXPECT_NE(mine, theirs);
        ApplElem *owner = AA_GetApplElem(mine);
        EXPECT_EQ(owner, copy);
        releaseRef(owner);
        releaseRef(mine);
        releaseRef(theirs);
    }
    AccessControlList *copiedAcl = AE_GetAccessControlList(copy);
    EXPECT_NE(copiedAcl, nullptr);
    EXPECT_NE(copiedAcl, acl);
    releaseRef(copiedAcl);
    EXPECT_NE(copy->initialRights, nullptr);
    EXPECT_NE(copy->initialRights, element->initialRights);
    EXPECT_EQ(copy->successors, nullptr);
    EXPECT_EQ(AE_GetEnvironment(copy), nullptr);
    EXPECT_EQ(AE_GetSecurityLevel(copy), 0);

    releaseRef(copy);
    releaseRef(other);
    releaseRef(element);
}

// Elements added to an environment are found there by name, id and base id;
// the element of base id 1 becomes the root; removal and destruction of the
// environment give every reference back.
TEST_F(ApplElemTest, EnvironmentPoolAndLookups)
{
    Model model;
    ApplElem *root = model.element("Root", 1);
    ApplElem *test = model.element("Test", 2, {"id"});
    AE_SetId(test, 77);

    ApplElem *found = ENV_GetApplElem(model.environment);
    EXPECT_EQ(found, root);
    releaseRef(found);
    Environment *environment = AE_GetEnvironment(test);
    EXPECT_EQ(environment, model.environment);
    releaseRef(environment);

    found = ENV_GetApplElemByName(model.environment, "Test");
    EXPECT_EQ(found, test);
    releaseRef(found);
    found = ENV_GetApplElemById(model.environment, 77);
    EXPECT_EQ(found, test);
    releaseRef(found);
    EXPECT_EQ(ENV_GetApplElemById(model.environment, 78), nullptr);
    EXPECT_EQ(last_report().code, AO_NOT_FOUND);
    EXPECT_EQ(last_report().parameter, "Application element with Id 78");
    EXPECT_EQ(ENV_GetApplElemByName(model.environment, "test"), nullptr);
    EXPECT_EQ(last_report().parameter, "Application element with name test in environment Root");

    ObjectList *all = ENV_ListApplElemsByBeId(model.environment, 0);
    EXPECT_EQ(ObjectListGetCount(all), 2);
    ObjectListDelete(all);
    EXPECT_EQ(ENV_ListApplElemsByBeId(model.environment, 13), nullptr);
    EXPECT_EQ(last_report().parameter, "Application element with base id 13");

    // Adding twice reports, and changes nothing.
    EXPECT_TRUE(ENV_AddApplElem(model.environment, test));
    EXPECT_EQ(last_report().code, AO_DUPLICATE_NAME);

    // Out of the pool, the element may go while it still names the
    // environment: its destruction gives the environment back.
    EXPECT_TRUE(ENV_RemoveApplElem(model.environment, test));
    EXPECT_FALSE(ENV_RemoveApplElem(model.environment, test));
    EXPECT_EQ(last_report().parameter, "Application element with name <Test>");
    releaseRef(test);
    releaseRef(root);
}

// The single element of a base id: among several, the one with a plain
// attribute derived from "id"; two such are not unique.  The cached unit
// element is found again after an element is added, and stays cached after
// it is removed.
TEST_F(ApplElemTest, SingleElementOfABaseId)
{
    Model model;
    ApplElem *units = model.element("Unit", 13, {"id", "name"});
    ApplElem *found = ENV_GetApplElemByBeId(model.environment, 13);
    EXPECT_EQ(found, units);
    releaseRef(found);
    ApplElem *alias = model.element("UnitAlias", 13, {"name"});
    found = ENV_GetApplElemByBeId(model.environment, 13);
    EXPECT_EQ(found, units);
    releaseRef(found);
    EXPECT_TRUE(ENV_RemoveApplElem(model.environment, units));
    found = ENV_GetApplElemByBeId(model.environment, 13);
    EXPECT_EQ(found, units);
    releaseRef(found);

    // Base id 2 is not cached: looked up at every call.
    ApplElem *test = model.element("Test", 2, {"id"});
    found = ENV_GetApplElemByBeId(model.environment, 2);
    EXPECT_EQ(found, test);
    releaseRef(found);
    ApplElem *second = model.element("Test2", 2, {"id"});
    ERR_Reset();
    EXPECT_EQ(ENV_GetApplElemByBeId(model.environment, 2), nullptr);
    EXPECT_EQ(last_report().code, AO_NOT_UNIQUE);
    EXPECT_EQ(last_report().parameter, "Appl Elem with base id 2, found Test and Test2");
    for (ApplElem *element : {units, alias, test, second})
        releaseRef(element);
}

// The options an environment reads from its service, each read once.
TEST_F(ApplElemTest, EnvironmentOptions)
{
    struct Case {
        const char *value;  // nullptr: the key is absent
        uint16_t loadNextId;
        ivbool search;
        ivbool guess;
    };
    const Case cases[] = {
        {nullptr, 2, TRUE, FALSE},
        {"no", 1, FALSE, FALSE},
        {"YES", 2, TRUE, TRUE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "absent");
        Model model;
        if (c.value)
            for (const char *key : {"LOAD_NEXT_ID", "USE_UNIQUE_REFNAME", "SEARCH_FOR_BASE_REF", "GUESS_FOR_INV_REF"})
                SRV_SetInfo(model.service, key, c.value);
        EXPECT_EQ(ENV_GetLoadNextId(model.environment), c.loadNextId);
        EXPECT_EQ(ENV_GetUseUniqueRefName(model.environment), c.loadNextId);
        EXPECT_EQ(ENV_GetSearchForRelation(model.environment), c.search);
        EXPECT_EQ(ENV_GetGuessForRelation(model.environment), c.guess);
        // Read once: a later change of the service is not seen (GUESS only
        // once it is on).
        SRV_SetInfo(model.service, "LOAD_NEXT_ID", c.loadNextId == 1 ? "yes" : "no");
        SRV_SetInfo(model.service, "SEARCH_FOR_BASE_REF", c.search ? "no" : "yes");
        EXPECT_EQ(ENV_GetLoadNextId(model.environment), c.loadNextId);
        EXPECT_EQ(ENV_GetSearchForRelation(model.environment), c.search);
    }
    EXPECT_EQ(ENV_GetLoadNextId(nullptr), 0);
    EXPECT_TRUE(ENV_GetSearchForRelation(nullptr));
}

// The open mode makes an environment, and so its elements, writeable; the
// DriverSelection word starts at 1 when an environment opens with none.
TEST_F(ApplElemTest, WriteableFollowsTheOpenMode)
{
    Model model;
    ApplElem *element = model.element("Test", 2);
    EXPECT_FALSE(AE_IsWriteable(element));
    EXPECT_TRUE(ENV_SetOpenMode(model.environment, "w", TRUE));
    EXPECT_TRUE(AE_IsWriteable(element));
    EXPECT_TRUE(ENV_IsOpen(model.environment));
    EXPECT_EQ(ENV_GetDriverSelection(model.environment), 1u);
    EXPECT_TRUE(ENV_SetOpenMode(model.environment, "W", FALSE));
    EXPECT_FALSE(AE_IsWriteable(element));
    EXPECT_FALSE(ENV_IsOpen(model.environment));
    releaseRef(element);
}

}  // namespace

}  // namespace appl_elem_test
