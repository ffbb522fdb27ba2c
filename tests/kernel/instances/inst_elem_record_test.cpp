// Instance elements: ids read from the id attribute, names, the state
// flags, and the comparisons that order an element's pool.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "instance_fixture.h"
#include "instances/inst_attr.h"
#include "instances/inst_elem.h"
#include "ivrel_error.h"
#include "ivrel_inst_elem.h"
#include "ivrel_object_list.h"
#include "support/test_support.h"

namespace inst_elem_record_test {

namespace {

using namespace ivtest;

using InstElemRecord = InstanceModel;

// An id of 0 counts as unknown and is not kept: each read goes back to the id attribute until that
// holds something else. The instance therefore picks up an id written after its first reads,
// without being told of the change.
TEST_F(InstElemRecord, IdIsReadFromTheIdAttributeWhileUnknown)
{
    InstElem *instance = make(0, "a");
    EXPECT_EQ(id_of(instance), 0);
    EXPECT_STREQ(IE_GetIdString(instance, TRUE), "0");
    EXPECT_TRUE(IE_IsNew(instance)) << "an instance without id counts as new";

    // Position 0 is the id attribute. The value has both words set, 3 * 4294967296 + 7 =
    // 12884901895, so a read that dropped the high word would give 7, which is what IE_GetIdLow
    // returns on purpose.
    set_value(instance, 0, (int64_t{3} << 32) + 7);
    EXPECT_EQ(id_of(instance), (int64_t{3} << 32) + 7);
    EXPECT_EQ(IE_GetIdLow(instance), 7u);
    EXPECT_STREQ(IE_GetIdString(instance, TRUE), "12884901895") << "the text follows once the id is known";
    // With FALSE the caller gets a string of its own, at another address than the instance's text,
    // and has to give it back; with TRUE the text stays the instance's.
    char *copy = IE_GetIdString(instance, FALSE);
    EXPECT_NE(copy, IE_GetIdString(instance, TRUE));
    EXPECT_EQ(take(copy), "12884901895");
    EXPECT_FALSE(IE_IsNew(instance));
    releaseRef(instance);
}

// The 32 bits of -1 are 0xFFFFFFFF, so the 64-bit id becomes 4294967295. Sign extension would give
// -1 instead, an id that sorts below the new instances.
TEST_F(InstElemRecord, ADtLongIdIsWidenedAsUnsigned)
{
    ApplElem *narrow = element("Narrow", DT_LONG);
    InstElem *instance = make(-1, "a", narrow);
    EXPECT_EQ(id_of(instance), int64_t{0xFFFFFFFF});
    releaseRef(instance);
}

// The instance does have an attribute, but none that serves as id. The read then yields 0, the
// same as an unknown id, and only the report, which carries the element's name, tells the two
// apart.
TEST_F(InstElemRecord, AnInstanceWithoutIdAttributeReportsNoId)
{
    ApplElem *bare = AE_Create("Bare", nullptr);
    InstElem *instance = IE_Create(bare);
    InstAttr *attribute = IA_Create("free", nullptr);
    ASSERT_TRUE(IE_AddAttribute(instance, attribute, TRUE));
    // The instance holds its own reference to an added attribute, so the one from IA_Create is
    // given back here.
    releaseRef(attribute);
    ERR_Reset();
    EXPECT_EQ(id_of(instance), 0);
    EXPECT_EQ(last_report(), (Reported{AO_NO_ID, "Bare"}));
    releaseRef(instance);
    releaseRef(bare);
}

// The name has no store of its own: a read after IE_SetName must show the new value, and an
// instance without element has no name attribute to read or write.
TEST_F(InstElemRecord, NameIsTheNameAttributesValue)
{
    InstElem *instance = make(1, "first");
    EXPECT_STREQ(IE_GetName(instance), "first");
    EXPECT_TRUE(IE_SetName(instance, "second"));
    EXPECT_STREQ(IE_GetName(instance), "second");
    releaseRef(instance);

    // Without element there is no name.
    InstElem *empty = IE_Create(nullptr);
    ERR_Reset();
    EXPECT_EQ(IE_GetName(empty), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_NO_APPLELEM) << "followed by AO_EVENT, which does not replace it";
    EXPECT_FALSE(IE_SetName(empty, "x"));
    EXPECT_EQ(IE_GetBeId(empty), -1);
    releaseRef(empty);
}

// Ids are whole 64-bit numbers: instances whose ids differ only in the high
// word, or lie more than 2^31 apart, are ordered by their ids.
TEST_F(InstElemRecord, CompareIdOrdersWholeIds)
{
    struct Case {
        int64_t a, b;
        int32_t expected;
    };
    // The second and third pairs share the low word 5 and differ only above it. For 1 against
    // 0x90000000 the difference is -2415919103, which cut to 32 bits becomes +1879048193 and would
    // turn the order round.
    const Case cases[] = {
        {5, 5, 0},
        {5, 5 + (int64_t{1} << 32), -1},
        {5 + (int64_t{1} << 32), 5, 1},
        {1, 0x90000000LL, -1},  // a 32-bit difference would wrap around to positive
        {0x90000000LL, 1, 1},
        {-2, 3, -1},
    };
    for (const Case &c : cases) {
        InstElem *a = make(c.a, "n");
        InstElem *b = make(c.b, "n");
        EXPECT_EQ(IE_CompareId(a, b), c.expected) << c.a << " vs " << c.b;
        // The same pair goes through the comparison with a bare key as well. Both routines must
        // agree, or a search by key would not follow the order the instances were sorted in.
        const T_LONGLONG key = make_id(c.b);
        EXPECT_EQ(IE_CompareWithId(a, &key), c.expected) << c.a << " vs key " << c.b;
        releaseRef(a);
        releaseRef(b);
    }
}

// Two instances without id are ordered by name, the second name against the
// first; one without name ties.
TEST_F(InstElemRecord, CompareIdOfNewInstancesGoesByName)
{
    struct Case {
        const char *a, *b;
        int32_t expected;
    };
    // The second name is compared with the first, so "abc" against "abd" gives 1. Bytes count as
    // unsigned: \xe4 is 228 and "a" is 97, hence -1, where signed characters would give 1. Only
    // the first name may be null here, which is why the message below guards c.a alone.
    const Case cases[] = {
        {"abc", "abd", 1}, {"abd", "abc", -1}, {"abc", "abc", 0}, {"\xe4", "a", -1}, {nullptr, "a", 0},
    };
    for (const Case &c : cases) {
        InstElem *a = make(0, c.a);
        InstElem *b = make(0, c.b);
        EXPECT_EQ(IE_CompareId(a, b), c.expected) << (c.a ? c.a : "(none)") << " vs " << c.b;
        releaseRef(a);
        releaseRef(b);
    }
    // By name alone "z" against "a" would give -1 in the reversed order, so the 1 shows that the
    // ids decide as soon as one of them is above 0.
    InstElem *withId = make(4, "z");
    InstElem *without = make(0, "a");
    EXPECT_EQ(IE_CompareId(withId, without), 1) << "an id above 0 sorts after the new instances";
    releaseRef(withId);
    releaseRef(without);
}

// Mode 0 wants the exact name, mode 1 ignores case and mode 2 takes a pattern. A null name or a
// plain "*" matches even in mode 0. The loop only checks for 0 or not 0, so the sign of a mismatch
// is left open.
TEST_F(InstElemRecord, CompareName)
{
    InstElem *instance = make(1, "Motor_12");
    struct Case {
        const char *name;
        int32_t mode;
        bool equal;
    };
    const Case cases[] = {
        {nullptr, 0, true},    {"*", 0, true},       {"Motor_12", 0, true}, {"motor_12", 0, false},
        {"motor_12", 1, true}, {"Motor_*", 2, true}, {"Pump*", 2, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IE_CompareName(instance, c.name, c.mode) == 0, c.equal) << (c.name ? c.name : "(none)") << c.mode;
    releaseRef(instance);

    InstElem *nameless = make(2, nullptr);
    // "*" is answered before the name is needed, so it matches an instance without name too. A
    // real name to compare with makes the missing one an error, -999, which cannot be taken for an
    // ordering result.
    EXPECT_EQ(IE_CompareName(nameless, "*", 0), 0);
    ERR_Reset();
    EXPECT_EQ(IE_CompareName(nameless, "x", 0), -999);
    EXPECT_EQ(last_report(), (Reported{AO_NO_NAME, "Instance element of application element Test"}));
    releaseRef(nameless);
}

// Ids 1 and 2 and names "a" and "b" differ from the start, yet the result is 0 while the values at
// position 2 agree. A result of 1 appears only once 7 meets 8.
TEST_F(InstElemRecord, CompareLooksAtEveryAttributeButIdAndName)
{
    InstElem *a = make(1, "a");
    InstElem *b = make(2, "b");
    set_value(a, 2, 7);
    set_value(b, 2, 7);
    EXPECT_EQ(IE_Compare(a, b), 0);
    set_value(b, 2, 8);
    ERR_Reset();
    EXPECT_EQ(IE_Compare(a, b), 1);
    EXPECT_EQ(last_report(), (Reported{AO_FOUND_DIFFERENCE, "Different atrtibutes 'Value' and 'Value'"}));

    // This instance has the element but no attributes, so the counts are 3 and 0. It has no name
    // either, which is why the report ends after the dash.
    InstElem *bare = IE_Create(element_);
    ERR_Reset();
    EXPECT_EQ(IE_Compare(a, bare), -999);
    EXPECT_EQ(last_report(), (Reported{AO_FOUND_DIFFERENCE, "Different number of attributes between a - "}));
    // The values 7 and 8 still differ, but b now has 4 attributes against 3 in a, and the result
    // changes from 1 to -1: a difference in number takes precedence over one in values.
    InstAttr *extra = IA_Create("extra", nullptr);
    IE_AddAttribute(b, extra, TRUE);
    releaseRef(extra);
    EXPECT_EQ(IE_Compare(a, b), -1);
    releaseRef(bare);
    releaseRef(a);
    releaseRef(b);
}

// The flags move together. Setting new also sets updating and clears stored; clearing new sets
// stored but leaves updating on, so the end of an update has to be marked separately.
TEST_F(InstElemRecord, NewFlagAndUpdating)
{
    InstElem *instance = make(9, "n");
    EXPECT_FALSE(IE_IsNew(instance));
    EXPECT_TRUE(IE_SetNew(instance, TRUE));
    EXPECT_TRUE(IE_IsNew(instance));
    EXPECT_TRUE(IE_IsUpdating(instance)) << "a new instance is being written";
    EXPECT_FALSE(IE_IsStored(instance));
    EXPECT_TRUE(IE_SetNew(instance, FALSE));
    EXPECT_FALSE(IE_IsNew(instance));
    EXPECT_TRUE(IE_IsUpdating(instance));
    EXPECT_TRUE(IE_IsStored(instance));
    EXPECT_TRUE(IE_IsSelected(instance));
    releaseRef(instance);
}

TEST_F(InstElemRecord, AnEmptyInstanceIsTornDownByItsFirstRelease)
{
    InstElem *empty = IE_Create(nullptr);
    EXPECT_EQ(IE_GetBeId(empty), -1);
    EXPECT_EQ(IE_GetRefCount(empty), 1);
    EXPECT_EQ(IE_GetSourceObj(empty), nullptr);
    // The trace line from IE_Delete is the evidence that the teardown ran, and ran once. The
    // capture and the level must both be in place before the release, since the instance cannot be
    // asked afterwards.
    TraceCapture trace;
    DebugLevel level(14);
    releaseRef(empty);
    EXPECT_EQ(trace.count("IE_Delete There is no application element for"), 1);
}

TEST_F(InstElemRecord, AttributeLookups)
{
    InstElem *instance = make(4, "n");
    // The three attributes lie at positions 0 to 2, so 3 is the first position outside.
    ERR_Reset();
    EXPECT_EQ(IE_GetInstAttrByPos(instance, 3), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_OUT_OF_RANGE, "Number of attributes, index 3, max 3"}));
    ObjectList *list = IE_ListAttributes(instance);
    EXPECT_EQ(ObjectListGetCount(list), 3);
    ObjectListDelete(list);
    releaseRef(instance);

    InstElem *bare = IE_Create(element_);
    EXPECT_EQ(IE_ListAttributes(bare), nullptr);
    // Reported at every level, traced from level 1.
    for (const int32_t level : {0, 1}) {
        DebugLevel debug(level);
        TraceCapture trace;
        ERR_Reset();
        EXPECT_EQ(IE_GetAttrValueByBaseAttrName(bare, "name", 1), nullptr);
        EXPECT_EQ(ERR_GetLast(), AO_NO_ATTROBJ);
        EXPECT_EQ(trace.count("IE_GetAttrValueByBaseAttrName: "), level) << "level " << level;
    }
    EXPECT_TRUE(IE_IsNew(bare)) << "no id";
    releaseRef(bare);
}

// The fields few instances use live in a side record made when one of them
// is first given a value: reading them, or clearing them, makes none; the
// first card makes one, later fields share it.
TEST_F(InstElemRecord, RarelyUsedFieldsGetTheirRecordOnFirstUse)
{
    InstElem *instance = make(5, "a");
    // The counter runs on across instances, so only its growth from here is checked, never its
    // absolute value.
    const uint64_t before = ivrel::instance_mores_made();
    EXPECT_EQ(IE_GetLoadMode(instance), IE_LOAD_ALL);
    EXPECT_EQ(IE_GetSourceObj(instance), nullptr);
    EXPECT_EQ(IE_GetAccessControlList(instance), nullptr);
    // These setters are given the values the fields already read as without a record. Storing them
    // would change nothing a reader sees, so they must not allocate.
    EXPECT_TRUE(IE_SetLoadMode(instance, IE_LOAD_ALL));
    EXPECT_TRUE(IE_SetAccessControlList(instance, nullptr));
    EXPECT_TRUE(IE_SetInitialRights(instance, nullptr));
    EXPECT_TRUE(IE_SetSourceObj(instance, nullptr));
    EXPECT_EQ(ivrel::more_if_made(instance), nullptr);
    EXPECT_EQ(ivrel::instance_mores_made(), before);

    ASSERT_TRUE(IE_SetCard(instance, "driver", 4711, FALSE));
    EXPECT_EQ(ivrel::instance_mores_made(), before + 1);
    EXPECT_TRUE(IE_SetLoadMode(instance, IE_LOAD_ACL));
    EXPECT_EQ(IE_GetLoadMode(instance), IE_LOAD_ACL);
    // Going back to the default mode leaves the record in place: the card stored in it is still
    // read, and the counter stays at before + 1.
    EXPECT_TRUE(IE_SetLoadMode(instance, IE_LOAD_ALL));
    EXPECT_EQ(IE_GetCard(instance, "driver"), 4711);
    EXPECT_STREQ(IE_GetIdString(instance, TRUE), "5");
    EXPECT_EQ(ivrel::instance_mores_made(), before + 1);
    releaseRef(instance);
}

// A new instance's record and its attributes' records lie in one block,
// which each record names until its side record is made and the side record
// names after: the block goes with the last part, whichever parts made a side
// record and whichever goes first.
TEST_F(InstElemRecord, SideRecordsKeepTheBlockTheRecordsLieIn)
{
    for (const bool instanceFirst : {true, false}) {
        SCOPED_TRACE(instanceFirst ? "instance given back first" : "attribute given back first");
        InstElem *instance = AE_CreateInstElem(element_);
        ASSERT_NE(instance, nullptr);
        // The lookup hands over a reference of its own, which is what lets the attribute outlive
        // the instance when the instance is released first.
        InstAttr *attribute = IE_GetInstAttrByPos(instance, 1);
        ASSERT_NE(attribute, nullptr);
        ivrel::PartBlock *block = ivrel::instance_block(instance);
        ASSERT_NE(block, nullptr) << "made in one block with its attributes";
        EXPECT_EQ(ivrel::attribute_block(attribute), block);
        EXPECT_EQ(ivrel::more_if_made(instance), nullptr);
        EXPECT_EQ(ivrel::more_if_made(attribute), nullptr);

        ASSERT_TRUE(IE_SetCard(instance, "driver", 1, FALSE));
        ASSERT_TRUE(IA_SetUnit(attribute, "m"));
        EXPECT_NE(ivrel::more_if_made(instance), nullptr);
        EXPECT_NE(ivrel::more_if_made(attribute), nullptr);
        // The block must still be found after each part has its side record, now by way of that
        // record. Losing it there would leave the last part unable to give the block back.
        EXPECT_EQ(ivrel::instance_block(instance), block);
        EXPECT_EQ(ivrel::attribute_block(attribute), block);
        EXPECT_EQ(IE_GetCard(instance, "driver"), 1);
        EXPECT_STREQ(ivrel::more_of(attribute).unitName, "m");

        // The two pointer types differ, so one branch is cast to void * to give the conditional a
        // common type. The second line releases whichever part the first one left.
        releaseRef(instanceFirst ? static_cast<void *>(instance) : attribute);
        releaseRef(instanceFirst ? static_cast<void *>(attribute) : instance);
    }
    InstElem *alone = make(7, "alone");
    EXPECT_EQ(ivrel::instance_block(alone), nullptr) << "a record allocated alone";
    ASSERT_TRUE(IE_SetCard(alone, "driver", 1, FALSE));
    EXPECT_EQ(ivrel::instance_block(alone), nullptr);
    releaseRef(alone);
}

// Every new instance asks its driver for its next id once: that mode needs
// no side record, and reads back as set whether the instance has one or
// not; any other mode set after it replaces it.
TEST_F(InstElemRecord, AskingForTheNextIdMakesNoSideRecord)
{
    InstElem *bare = make(0, "new");
    InstElem *carded = make(6, "b");
    ASSERT_TRUE(IE_SetCard(carded, "driver", 1, FALSE));
    // Taken after the card was set, so the side record of carded is already counted and does not
    // show up in the difference.
    const uint64_t before = ivrel::instance_mores_made();
    ASSERT_TRUE(IE_SetLoadMode(bare, IE_LOAD_NEXT_ID));
    EXPECT_EQ(IE_GetLoadMode(bare), IE_LOAD_NEXT_ID);
    ASSERT_TRUE(IE_SetLoadMode(bare, IE_LOAD_ALL));
    EXPECT_EQ(ivrel::more_if_made(bare), nullptr);
    EXPECT_EQ(ivrel::instance_mores_made(), before);
    for (InstElem *instance : {bare, carded}) {
        SCOPED_TRACE(IE_GetName(instance));
        EXPECT_TRUE(IE_SetLoadMode(instance, IE_LOAD_NEXT_ID));
        EXPECT_EQ(IE_GetLoadMode(instance), IE_LOAD_NEXT_ID);
        EXPECT_TRUE(IE_SetLoadMode(instance, IE_LOAD_ALL));
        EXPECT_EQ(IE_GetLoadMode(instance), IE_LOAD_ALL);
        EXPECT_TRUE(IE_SetLoadMode(instance, IE_LOAD_NEXT_ID));
        // This mode does need a side record, so bare gets its one here while carded uses the one
        // it has. That accounts for the before + 1 at the end, although two instances pass through
        // the loop.
        EXPECT_TRUE(IE_SetLoadInitialRights(instance, TRUE));
        EXPECT_EQ(IE_GetLoadMode(instance), IE_LOAD_INITIAL_RIGHTS);
        EXPECT_TRUE(IE_SetLoadMode(instance, IE_LOAD_NEXT_ID));
        EXPECT_EQ(IE_GetLoadMode(instance), IE_LOAD_NEXT_ID);
        EXPECT_FALSE(IE_GetLoadInitialRights(instance));
        EXPECT_TRUE(IE_SetLoadMode(instance, IE_LOAD_ALL));
    }
    EXPECT_EQ(ivrel::instance_mores_made(), before + 1) << "only the initial rights' mode makes one";
    releaseRef(carded);
    releaseRef(bare);
}

TEST_F(InstElemRecord, RoutinesCheckTheirInstance)
{
    ApplElem *e = element_;
    // An application element passed as an instance: the routines must notice the wrong object
    // type, the 1001 in the reports, before they use any instance field.
    auto *wrong = reinterpret_cast<InstElem *>(e);
    const T_LONGLONG key{1, 0};
    InstElem *empty = IE_Create(nullptr);
    // Each entry holds a label, the call, its expected result, the error code and the report's
    // parameter. The comparisons fail with -999, apart from the ordering results -1, 0 and 1. In
    // "compare" the second argument is null as well, yet the report names the first: it is checked
    // first.
    const FailingCall calls[] = {
        failing_call(
            "compare id", [&] { return IE_CompareId(wrong, wrong); }, -999, AO_WRONG_OBJECT,
            "Expected: InstElem, input: 1001"),
        failing_call(
            "compare with id", [&] { return IE_CompareWithId(wrong, &key); }, -999, AO_WRONG_OBJECT,
            "Expected: IE, input: 1001"),
        failing_call(
            "compare with no key", [&] { return IE_CompareWithId(empty, nullptr); }, -999, AO_WRONG_ARGUMENTS,
            "IE_CompareWithId"),
        failing_call(
            "compare name", [] { return IE_CompareName(nullptr, "x", 0); }, -999, AO_NO_OBJECT, "Instance element"),
        failing_call(
            "compare", [&] { return IE_Compare(wrong, nullptr); }, -999, AO_WRONG_OBJECT, "Expected: IE, input: 1001"),
        failing_call(
            "is new", [&] { return IE_IsNew(wrong); }, FALSE, AO_WRONG_OBJECT, "expected: IE, input: 1001"),
        failing_call(
            "id low", [] { return IE_GetIdLow(nullptr); }, 0u, AO_NO_OBJECT, "Instance element"),
        failing_call(
            "set new", [&] { return IE_SetNew(wrong, TRUE); }, FALSE, AO_WRONG_OBJECT, "expected: IE, input: 1001"),
        failing_call(
            "set id low", [] { return IE_SetIdLow(nullptr, 1); }, FALSE, AO_NO_OBJECT, "Instance element"),
        failing_call(
            "name", [&] { return IE_GetName(wrong); }, static_cast<char *>(nullptr), AO_WRONG_OBJECT,
            "expected: IE, input: 1001"),
    };
    expect_failing_calls(calls);
    releaseRef(empty);
}

}  // namespace

}  // namespace inst_elem_record_test
