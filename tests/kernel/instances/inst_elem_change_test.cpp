// Changing instances: ids that the referring attributes follow, moving to
// another element, relations by code, state flags, cards, rights, removals,
// the teardown by the internal-reference rule, copy and print.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "instance_fixture.h"
#include "model/application/appl_elem.h"
#include "instances/inst_attr.h"
#include "instances/inst_elem.h"
#include "instances/instance_id.h"
#include "ivrel_access_control.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_initial_rights.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_local_column.h"
#include "ivrel_object_list.h"
#include "ivrel_submatrix.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "support/test_support.h"
#include "support/thread_test_support.h"

namespace inst_elem_change_test {

namespace {

using namespace ivtest;

using InstElemChange = InstanceModel;

// Read as the kernel writes it (atomically): another thread may release.
int32_t references(void *object)
{
    // The cast treats the object's address as its ObjectHeader, so any counted object can be
    // passed. It must still be alive: the count is read from the object's own memory.
    return std::atomic_ref<int32_t>(static_cast<ObjectHeader *>(object)->refCount).load();
}

// An instance may not have a relation collection yet. A null one counts as 0, so both sides of a
// relation can be compared without first checking that the collections exist.
int32_t members(Collection *collection) { return collection ? COL_GetCount(collection) : 0; }

InstElem *owner_of(InstAttr *attribute)
{
    // IA_GetInstElem hands out a counted reference, which is given back at once. The returned
    // pointer is therefore borrowed: use it for comparing only, while the caller itself keeps the
    // instance alive.
    InstElem *owner = IA_GetInstElem(attribute);
    releaseRef(owner);
    return owner;
}

// A free attribute of the type holding the values, as a referring attribute
// of another instance would.
InstAttr *referrer(DataType type, const std::vector<int64_t> &values)
{
    // The caller owns the returned attribute and has to release it. For DT_LONG the list must not
    // be empty, since its first entry is read unconditionally.
    InstAttr *attribute = IA_Create("ref", nullptr);
    attribute->dataType = type;
    // DS_LONG holds 32-bit elements, so the 64-bit test values are narrowed first. Passing
    // values.data() directly would make the attribute read each 64-bit entry as two elements.
    if (type == DS_LONG) {
        std::vector<int32_t> narrow(values.begin(), values.end());
        // The length has to be set before the value: IA_SetValue gets only a pointer and has no
        // other way to know how many elements stand behind it.
        IA_SetLength(attribute, static_cast<int32_t>(narrow.size()));
        EXPECT_TRUE(IA_SetValue(attribute, narrow.data()));
    } else if (type == DT_LONG) {
        const auto v = static_cast<int32_t>(values[0]);
        EXPECT_TRUE(IA_SetValue(attribute, &v));
    } else {
        // Both 64-bit types come here, the sequence and the single value. {5} as DT_LONGLONG is
        // simply given length 1, and no narrowing is needed.
        IA_SetLength(attribute, static_cast<int32_t>(values.size()));
        EXPECT_TRUE(IA_SetValue(attribute, values.data()));
    }
    return attribute;
}

std::vector<int64_t> values_of(InstAttr *attribute)
{
    // Widens the values to 64 bits, so that one comparison serves both widths. Other types fall
    // into the default branch and are read as 64-bit integers, so this is not usable for doubles
    // or strings. A length of 0 gives an empty list without reading the value.
    std::vector<int64_t> out;
    const void *value = IA_GetValue(attribute);
    for (int32_t i = 0; i < IA_GetLength(attribute); ++i) {
        switch (IA_GetDataType(attribute)) {
        case DT_LONG:
        case DS_LONG: out.push_back(static_cast<const int32_t *>(value)[i]); break;
        default: out.push_back(static_cast<const int64_t *>(value)[i]); break;
        }
    }
    return out;
}

TEST_F(InstElemChange, IdChangeRewritesTheReferringValues)
{
    // The values of the referring attribute before and after the instance's id goes from 5 to 9.
    struct Case {
        DataType type;
        std::vector<int64_t> before, after;
    };
    // Only the first match in a sequence is rewritten: {3, 5, 5} becomes {3, 9, 5}. The last row
    // holds no 5, so it stays {1, 2}, and the id change still succeeds.
    const Case cases[] = {
        {DS_LONGLONG, {3, 5, 5}, {3, 9, 5}}, {DS_LONG, {5, 7}, {9, 7}}, {DT_LONG, {5}, {9}}, {DT_LONGLONG, {5}, {9}},
        {DS_LONGLONG, {1, 2}, {1, 2}},
    };
    for (const Case &c : cases) {
        InstElem *instance = make(5, "target");
        InstAttr *attribute = referrer(c.type, c.before);
        // Registering the attribute with the instance is what lets IE_SetId find it. Without this
        // the attribute would be an unrelated object and keep its 5.
        ASSERT_TRUE(IE_AddReference(instance, attribute));
        EXPECT_TRUE(IE_SetId(instance, make_id(9)));
        EXPECT_EQ(values_of(attribute), c.after) << DataTypeToName(c.type);
        EXPECT_EQ(id_of(instance), 9);
        // The tests rely on the fixture's attribute order: position 0 is the id, 1 the name and 2
        // a double value.
        InstAttr *own = IE_GetInstAttrByPos(instance, 0);
        EXPECT_EQ(values_of(own), std::vector<int64_t>{9}) << "the id attribute holds the new id";
        EXPECT_EQ(IA_GetFlag(own), 15);
        releaseRef(own);
        releaseRef(attribute);
        releaseRef(instance);
    }
}

TEST_F(InstElemChange, IdChangeToZeroLeavesTheReferringValues)
{
    InstElem *instance = make(5, "target");
    InstAttr *attribute = referrer(DT_LONGLONG, {5});
    ASSERT_TRUE(IE_AddReference(instance, attribute));
    EXPECT_TRUE(IE_SetId(instance, make_id(0)));
    // Unlike a change from 5 to 9, a change to 0 is not passed on to the referrers. The instance's
    // own id attribute does take the 0, as checked below.
    EXPECT_EQ(values_of(attribute), std::vector<int64_t>{5});
    EXPECT_EQ(instance->id.low, 0u);
    InstAttr *own = IE_GetInstAttrByPos(instance, 0);
    EXPECT_EQ(values_of(own), std::vector<int64_t>{0});
    releaseRef(own);
    releaseRef(attribute);
    releaseRef(instance);
}

TEST_F(InstElemChange, SameIdChangesNothingAndAnIdValueSetsTheId)
{
    InstElem *instance = make(5, "n");
    // Keeps the pointer, not a copy of the text. The check after the second IE_SetId compares
    // addresses, so a rebuilt "5" in another buffer would fail although it reads the same.
    const char *text = IE_GetIdString(instance, TRUE);
    EXPECT_TRUE(IE_SetId(instance, make_id(5)));
    EXPECT_EQ(IE_GetIdString(instance, TRUE), text) << "the id text stays cached";

    // A new value of the id attribute is the instance's new id.
    set_value(instance, 0, int64_t{1} << 33);
    // 2^33 is 2 * 2^32, so the high word is 2 and the low word 0. This shows that the value
    // reaches both words of the id.
    EXPECT_EQ(instance->id.high, 2u);
    EXPECT_STREQ(IE_GetIdString(instance, TRUE), "8589934592");
    // Setting the low word also clears the high one. Had the 2 stayed, the id would be
    // 12884901887; the expected 4294967295 also shows that the low word is not sign-extended.
    EXPECT_TRUE(IE_SetIdLow(instance, 0xFFFFFFFFu));
    EXPECT_EQ(id_of(instance), int64_t{0xFFFFFFFF});
    releaseRef(instance);
}

// An instance whose id is not known yet reads its id attribute at the
// element's cached position: setting its id looks nothing up by base name
// while the positions are valid, and once (which fills them) when not.
TEST_F(InstElemChange, AnUnknownIdIsReadAtTheCachedIdPosition)
{
    // Here the id attribute comes last, at position 2, so code that took position 0 for the id
    // would write into the double value. An element made with AE_Create is released by the test
    // itself.
    ApplElem *late = AE_Create("Late", nullptr);
    attribute(late, "Value", nullptr, DT_DOUBLE);
    attribute(late, "Name", "name", DT_STRING);
    attribute(late, "Id", "id", DT_LONGLONG);
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "positions cached" : "positions dropped");
        // Id 0 stands for an id that is not known yet.
        InstElem *instance = make(0, "n", late);
        if (cached) {
            ASSERT_TRUE(AE_UpdateAttrPos(late));
        } else {
            // Clearing the flag makes the element treat its cached positions as out of date. The
            // pass with cached positions refreshes them explicitly and so does not depend on what
            // the first pass left behind.
            late->flags &= ~ivrel::kAePositionsValid;
        }
        // Taken after the preparation, because making the instance or updating the positions may
        // itself look up base names. Only the difference across IE_SetId counts.
        const uint64_t before = ivrel::base_name_lookups();
        ASSERT_TRUE(IE_SetId(instance, make_id(21)));
        EXPECT_EQ(ivrel::base_name_lookups() - before, cached ? 0u : 1u);
        EXPECT_EQ(id_of(instance), 21);
        InstAttr *own = IE_GetInstAttrByPos(instance, 2);
        EXPECT_EQ(values_of(own), std::vector<int64_t>{21});
        releaseRef(own);
        releaseRef(instance);
    }
    releaseRef(late);
}

// A change of a known id writes the id attribute wherever it stands among
// the element's attributes; its position comes from the element's cached
// positions, which only the first change fills when they are not valid.
TEST_F(InstElemChange, AKnownIdChangeWritesTheIdAttributeAtItsCachedPosition)
{
    // The same layout as in the test before, with the id at position 2, but now the instance has
    // an id before the changes are counted.
    ApplElem *late = AE_Create("Late", nullptr);
    attribute(late, "Value", nullptr, DT_DOUBLE);
    attribute(late, "Name", "name", DT_STRING);
    attribute(late, "Id", "id", DT_LONGLONG);
    InstElem *instance = make(0, "n", late);
    // Writing the id attribute gives the instance its id, so the IE_SetId calls below start from
    // the known id 5 and not from 0.
    set_value(instance, 2, 5);
    ASSERT_EQ(id_of(instance), 5);
    struct Case {
        bool cached;  // the element's positions valid before the changes
        uint64_t lookups;
        std::vector<int64_t> ids;
    };
    // Each case makes three changes. With dropped positions the total is 1 lookup and not 3,
    // because the first change fills the cache for the other two. The ids all differ, since
    // setting the current id again would do nothing and prove nothing.
    for (const Case &c : {Case{false, 1, {7, 8, 9}}, Case{true, 0, {17, 18, 19}}}) {
        SCOPED_TRACE(c.cached ? "positions cached" : "positions dropped");
        if (c.cached) {
            ASSERT_TRUE(AE_UpdateAttrPos(late));
        } else {
            late->flags &= ~ivrel::kAePositionsValid;
        }
        const uint64_t before = ivrel::base_name_lookups();
        for (int64_t id : c.ids) {
            ASSERT_TRUE(IE_SetId(instance, make_id(id)));
            EXPECT_EQ(id_of(instance), id);
            InstAttr *own = IE_GetInstAttrByPos(instance, 2);
            EXPECT_EQ(values_of(own), std::vector<int64_t>{id});
            EXPECT_EQ(IA_GetFlag(own), 15);
            releaseRef(own);
        }
        EXPECT_EQ(ivrel::base_name_lookups() - before, c.lookups);
        InstAttr *value = IE_GetInstAttrByPos(instance, 0);
        // Bit 1 is part of the 15 that an id write leaves on the id attribute. Finding it clear at
        // position 0 shows that none of the changes landed there.
        EXPECT_EQ(IA_GetFlag(value) & 1, 0) << "the first attribute holds no id";
        releaseRef(value);
    }
    releaseRef(instance);
    releaseRef(late);
}

TEST_F(InstElemChange, AnIdChangeKeepsTheInstanceFoundInThePool)
{
    InstElem *a = make(5, "a");
    InstElem *b = make(7, "b");
    ASSERT_TRUE(AE_AddInstElem(element_, a, TRUE));
    ASSERT_TRUE(AE_AddInstElem(element_, b, TRUE));
    // The new id turns the order of the two round: 5 was below 7, 2^32 is above it. Its low word
    // is 0 and its high word 1. A pool lookup that kept the old order or looked at the low word
    // only would miss the instance.
    ASSERT_TRUE(IE_SetId(a, make_id(int64_t{1} << 32)));
    InstElem *found = AE_GetInstElemById(element_, make_id(int64_t{1} << 32));
    EXPECT_EQ(found, a);
    releaseRef(found);
    // The neighbour whose id did not change must still be found as well.
    found = AE_GetInstElemById(element_, make_id(7));
    EXPECT_EQ(found, b);
    releaseRef(found);
    // Undoes the two AE_AddInstElem calls, so that the releases below give up the test's own
    // references to instances no longer in the pool.
    AE_RemoveInstElem(element_, a);
    AE_RemoveInstElem(element_, b);
    releaseRef(a);
    releaseRef(b);
}

TEST_F(InstElemChange, MovingToAnElementWithMoreAttributesKeepsTheValuesThatMatch)
{
    // The element starts with the same three attributes as the fixture's own and gets a fourth
    // one.
    ApplElem *wider = element("Wider");
    attribute(wider, "Extra", nullptr, DT_STRING);
    InstElem *instance = make(5, "n");
    set_value(instance, 2, 42);
    // An attribute without an application attribute behind it. The instance now lists four
    // attributes, yet the report below says "old 3": the elements' attributes are counted, not the
    // instance's.
    InstAttr *free = IA_Create("free", nullptr);
    IE_AddAttribute(instance, free, TRUE);
    releaseRef(free);

    ERR_Reset();
    ASSERT_TRUE(IE_SetApplElem(instance, wider));
    // The differing number is reported although the move succeeds, so an error report after
    // IE_SetApplElem does not mean that the instance stayed where it was.
    EXPECT_EQ(last_report(), (Reported{AO_FOUND_DIFFERENCE, "Number of attributes old 3 new 4"}));
    ApplElem *now = IE_GetApplElem(instance);
    EXPECT_EQ(now, wider);
    releaseRef(now);
    // Four are the three old ones and "Extra". Had the free attribute been carried over, there
    // would be five.
    EXPECT_EQ(COL_GetCount(ivrel::instance_attributes(instance)), 4) << "the free attribute is dropped";
    EXPECT_EQ(id_of(instance), 5);
    EXPECT_STREQ(IE_GetName(instance), "n");
    // The value is carried over by attribute name, and the double written before the move is still
    // there.
    InstAttr *value = IE_GetInstAttrByPos(instance, 2);
    EXPECT_EQ(*static_cast<double *>(IA_GetValue(value)), 42.0);
    releaseRef(value);
    InstAttr *extra = IE_GetInstAttrByPos(instance, 3);
    EXPECT_EQ(IA_GetFlag(extra), 0) << "no old attribute of that name";
    EXPECT_EQ(owner_of(extra), instance);
    releaseRef(extra);
    releaseRef(instance);
}

// The move to an element of more attributes in multi-threaded mode: the old
// attribute collection, taken for the move, is given up and goes before
// the call returns, for an instance given its attributes one by one and for
// one made with them in one block.
TEST_F(InstElemChange, MovingToAnElementWithMoreAttributesInMultiThreadedMode)
{
    ApplElem *wider = element("Wider");
    attribute(wider, "Extra", nullptr, DT_STRING);
    for (const bool inOneBlock : {false, true}) {
        SCOPED_TRACE(inOneBlock ? "made in one block" : "attributes one by one");
        // AE_CreateInstElem sets neither id nor name here, so the test fills them in. Both
        // variants then enter the move with id 5 and name "n", and the same checks fit both.
        InstElem *instance = inOneBlock ? AE_CreateInstElem(element_) : make(5, "n");
        ASSERT_NE(instance, nullptr) << last_report();
        if (inOneBlock) {
            set_value(instance, 0, 5);
            EXPECT_TRUE(IE_SetName(instance, "n"));
        }
        {
            // The mode is bound to this block: the instance is made before it begins and released
            // after it ends, so only the move and its checks run multi-threaded.
            threadtest::MultiThreaded mode;
            ASSERT_TRUE(IE_SetApplElem(instance, wider)) << last_report();
            EXPECT_EQ(members(ivrel::instance_attributes(instance)), 4);
            EXPECT_EQ(id_of(instance), 5);
            EXPECT_STREQ(IE_GetName(instance), "n");
            ThreadDetach();
        }
        releaseRef(instance);
    }
}

TEST_F(InstElemChange, MovingBetweenElementsOfTheSameAttributes)
{
    ApplElem *twin = element("Twin");
    InstElem *instance = make(5, "n");
    ASSERT_TRUE(IE_SetApplElem(instance, twin));
    InstAttr *name = IE_GetInstAttrByPos(instance, 1);
    // IA_GetApplAttr and AE_GetApplAttrByPos both return counted references. The pointers are
    // compared because the attributes of both elements have the same names; only the address tells
    // whether the old binding was replaced.
    ApplAttr *applAttr = IA_GetApplAttr(name);
    ApplAttr *expected = AE_GetApplAttrByPos(twin, 1);
    EXPECT_EQ(applAttr, expected) << "rebound to the new element's attribute";
    releaseRef(expected);
    releaseRef(applAttr);
    releaseRef(name);

    // Same number, different attributes: refused, the element stays.
    ApplElem *other = AE_Create("Other", nullptr);
    // Three attributes, as many as the twin has, so the number alone would let the move pass. It
    // is the attributes themselves that do not match.
    attribute(other, "A", nullptr, DT_SHORT);
    attribute(other, "B", nullptr, DT_SHORT);
    attribute(other, "C", nullptr, DT_SHORT);
    EXPECT_FALSE(IE_SetApplElem(instance, other));
    ApplElem *now = IE_GetApplElem(instance);
    EXPECT_EQ(now, twin);
    releaseRef(now);

    // A null element detaches the instance. This succeeds, unlike the move to an element that does
    // not fit.
    EXPECT_TRUE(IE_SetApplElem(instance, nullptr));
    EXPECT_EQ(IE_GetApplElem(instance), nullptr);
    releaseRef(instance);
    releaseRef(other);
}

TEST_F(InstElemChange, RelationsByCode)
{
    // The six numbers are the expected sizes of the relation collections: first predecessors,
    // successors and references of the instance i, then the same three for its partner p.
    struct Case {
        int32_t code;
        ivbool bothWays;
        int iPred, iSucc, iRefs, pPred, pSucc, pRefs;
    };
    // Code 0 makes p the predecessor of i, and code 1 makes it the successor. Code 2 puts p into
    // i's successors and i into p's references; code 3 does it the other way round. With bothWays,
    // codes 2 and 3 give the same result, the two one-way relations together. Codes 4 and 9 enter
    // nothing.
    const Case cases[] = {
        {0, FALSE, 1, 0, 0, 0, 1, 0}, {1, FALSE, 0, 1, 0, 1, 0, 0}, {2, FALSE, 0, 1, 0, 0, 0, 1},
        {2, TRUE, 0, 1, 1, 0, 1, 1},  {3, FALSE, 0, 0, 1, 0, 1, 0}, {3, TRUE, 0, 1, 1, 0, 1, 1},
        {4, FALSE, 0, 0, 0, 0, 0, 0}, {9, FALSE, 0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        InstElem *i = make(1, "i");
        InstElem *p = make(2, "p");
        ERR_Reset();
        // The call returns TRUE for an unknown code too. For code 9 only the error report shows
        // that no relation was made.
        EXPECT_TRUE(IE_SetRelation(i, p, c.code, c.bothWays)) << c.code;
        if (c.code == 9) {
            EXPECT_EQ(last_report(), (Reported{AO_INVALID_RELATION, "from Test to Test"}));
        }
        // The order must match that of the want array, since the two are compared slot by slot.
        const int got[] = {members(i->predecessors), members(i->successors), members(i->references),
                           members(p->predecessors), members(p->successors), members(p->references)};
        const int want[] = {c.iPred, c.iSucc, c.iRefs, c.pPred, c.pSucc, c.pRefs};
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(got[k], want[k]) << "code " << c.code << " both " << c.bothWays << " slot " << k;
        // Each side holds the other: releasing both ends both.
        releaseRef(i);
        releaseRef(p);
    }
}

// An instance that only its own relations still hold is torn down by the
// release that brings it there; its father no longer lists it.
TEST_F(InstElemChange, AnInstanceHeldOnlyByItsRelationsIsTornDown)
{
    InstElem *father = make(1, "father");
    InstElem *child = make(2, "child");
    // Read before the relation is made, so that the last check can tell whether the child's hold
    // was really given back.
    const int32_t fatherCount = references(father);
    ASSERT_TRUE(IE_SetRelation(child, father, 0, FALSE));
    ASSERT_EQ(members(father->successors), 1);
    // Raises the debug level for the rest of the test; the teardown message counted below is
    // looked for at this level.
    DebugLevel level(13);
    TraceCapture trace;
    // The child is held by the test and by the father's successors. This release takes away the
    // test's hold, and the one left comes from a relation of the child itself. An ordinary count
    // would stop at 1 and keep both instances alive.
    releaseRef(child);
    EXPECT_EQ(trace.count("deleting with beId"), 1) << "torn down by this release";
    EXPECT_EQ(members(father->successors), 0);
    EXPECT_EQ(references(father), fatherCount) << "the child's hold on its father is given back";
    releaseRef(father);
}

TEST_F(InstElemChange, TeardownLetsEveryBackReferenceGo)
{
    InstElem *target = make(1, "target");
    InstElem *other = make(2, "other");
    ASSERT_TRUE(IE_SetRelation(other, target, 2, FALSE));  // target gets other as back-reference
    // Each referrer holds the instance it registers with.
    InstAttr *pointing = referrer(DT_LONGLONG, {1});
    ASSERT_TRUE(IE_AddReference(target, pointing));
    // IE_AddReference only enters the referrer in the target's collection. The hold that a real
    // referrer would have on the target is added by hand, here and for the stranger below.
    IE_IncreaseRef(target);
    // A collection is neither an attribute nor an instance, so the teardown meets a referrer of a
    // kind it does not know.
    Collection *stranger = COL_Create("stranger");
    DetachObject(stranger);
    ASSERT_TRUE(IE_AddReference(target, stranger));
    IE_IncreaseRef(target);
    SubMat *submatrix = SM_Create(1, 0, "sm");
    // The instance takes its own hold on the source object, which brings the count from 1 to 2.
    ASSERT_TRUE(IE_SetSourceObj(target, submatrix));
    EXPECT_EQ(references(submatrix), 2);
    const int32_t attributeCount = references(pointing);

    TraceCapture trace;
    // Three holds remain after this, by other, pointing and stranger, and the target's references
    // list the same three. Because the two numbers agree, the instance is torn down. Leaving out
    // one IE_IncreaseRef above would upset this balance.
    releaseRef(target);  // only its referrers hold it now
    EXPECT_EQ(trace.count("ZPZPZPZP: Reference found with object type 1008 and beId of instances = "), 1);
    // Counts the bare prefix as well. With a total of 1, the line for the collection is the only
    // one, and the two known referrers were let go without a message.
    EXPECT_EQ(trace.count("ZPZPZPZP"), 1) << "an attribute and an instance are known referrers";
    EXPECT_EQ(references(pointing), attributeCount - 1);
    EXPECT_EQ(references(stranger), 1);
    EXPECT_EQ(references(submatrix), 1) << "the source object was given back";
    EXPECT_EQ(members(other->successors), 0);
    releaseRef(pointing);
    releaseRef(stranger);
    releaseRef(submatrix);
    releaseRef(other);
}

TEST_F(InstElemChange, StateFlags)
{
    InstElem *instance = make(9, "n");
    EXPECT_TRUE(IE_SetNew(instance, TRUE));
    EXPECT_TRUE(IE_SetModified(instance, TRUE));
    InstAttr *value = IE_GetInstAttrByPos(instance, 2);
    IA_SetModified(value, TRUE);
    // Storing clears the new and the modified state together and passes on to the attributes. The
    // updating flag is separate and has to be cleared by its own setter.
    EXPECT_TRUE(IE_SetStored(instance, TRUE));
    EXPECT_FALSE(IE_IsNew(instance));
    EXPECT_FALSE(IE_IsModified(instance));
    EXPECT_TRUE(IE_IsUpdating(instance)) << "set by IE_SetNew, left by IE_SetStored";
    EXPECT_FALSE(IA_IsModified(value)) << "the attributes are stored too";
    releaseRef(value);
    // FALSE is not a mere no-op: it marks the instance as new and modified again.
    EXPECT_TRUE(IE_SetStored(instance, FALSE));
    EXPECT_TRUE(IE_IsNew(instance));
    EXPECT_TRUE(IE_IsModified(instance));

    // A setter with the getter that must reflect it. Each pair is switched on and then off, so a
    // setter that only ever sets its bit would be caught.
    struct Flag {
        ivbool (*set)(InstElem *, ivbool);
        ivbool (*is)(InstElem *);
    };
    const Flag flags[] = {{IE_SetIsUpdating, IE_IsUpdating},
                          {IE_SetIsView, IE_IsView},
                          {IE_SetLinked, IE_IsLinked},
                          {IE_SetModified, IE_IsModified}};
    for (const Flag &f : flags) {
        EXPECT_TRUE(f.set(instance, TRUE));
        EXPECT_TRUE(f.is(instance));
        EXPECT_TRUE(f.set(instance, FALSE));
        EXPECT_FALSE(f.is(instance));
    }

    // The bit is set directly, as if the submatrices had been loaded, while the instance has no
    // submatrix collection at all. IE_SetChanged succeeds and clears the bit.
    instance->flags |= ivrel::kIeSubMatsLoaded;
    EXPECT_TRUE(IE_SetChanged(instance));
    EXPECT_EQ(instance->flags & ivrel::kIeSubMatsLoaded, 0u) << "the next submatrix load asks the driver again";
    instance->subMats = COL_Create("smObj");
    DetachObject(instance->subMats);
    EXPECT_TRUE(IE_SetChanged(instance)) << "not loaded: nothing to pass on";
    // Now both conditions hold, the bit and a collection, but the collection is empty. Only this
    // combination makes the call fail, and the bit is cleared even then.
    instance->flags |= ivrel::kIeSubMatsLoaded;
    ERR_Reset();
    EXPECT_FALSE(IE_SetChanged(instance)) << "loaded, but no submatrix to tell";
    // No error code is left behind although an error has occurred. Callers cannot rely on
    // ERR_GetLast alone here.
    EXPECT_EQ(ERR_GetLast(), ERR_NO_LAST_CODE);
    EXPECT_TRUE(ERR_isOccured()) << "AO_EVENT";
    EXPECT_EQ(instance->flags & ivrel::kIeSubMatsLoaded, 0u);
    releaseRef(instance);
}

TEST_F(InstElemChange, LoadModeWord)
{
    InstElem *instance = make(1, "n");
    EXPECT_EQ(IE_GetLoadMode(instance), IE_LOAD_ALL);
    EXPECT_TRUE(IE_SetLoadInitialRights(instance, TRUE));
    EXPECT_TRUE(IE_GetLoadInitialRights(instance));
    EXPECT_FALSE(IE_GetLoadAccessControlList(instance));
    EXPECT_TRUE(IE_SetLoadAccessControlList(instance, TRUE));
    EXPECT_TRUE(IE_GetLoadAccessControlList(instance));
    // Switching the list off puts the whole word back to IE_LOAD_ALL, although the initial rights
    // were switched on earlier and not switched off. The switches do not add up independently of
    // each other.
    EXPECT_TRUE(IE_SetLoadAccessControlList(instance, FALSE));
    EXPECT_EQ(IE_GetLoadMode(instance), IE_LOAD_ALL);
    EXPECT_TRUE(IE_SetLoadMode(instance, IE_LOAD_NEXT_ID));
    EXPECT_EQ(IE_GetLoadMode(instance), IE_LOAD_NEXT_ID);
    // Starts the next step from a known word, so that the check after the failed load really
    // compares with the value before it.
    IE_SetLoadMode(instance, IE_LOAD_ALL);

    // Without a driver the initial rights cannot be loaded; the word is put
    // back after the attempt.
    ERR_Reset();
    EXPECT_EQ(IE_GetInitialRights(instance), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_NO_DRIVER);
    EXPECT_EQ(IE_GetLoadMode(instance), IE_LOAD_ALL);
    // No instance security: the list is not asked for.
    ERR_Reset();
    // Null comes back here without an error, whereas the initial rights above gave null with
    // AO_NO_DRIVER. Only the error state tells "nothing to load" from "could not load".
    EXPECT_EQ(IE_GetAccessControlList(instance), nullptr);
    EXPECT_FALSE(ERR_isOccured());
    releaseRef(instance);
}

TEST_F(InstElemChange, CopyIsANewPooledInstanceWithTheSameValuesAndRights)
{
    InstElem *source = make(0, "new one");
    set_value(source, 2, 3);
    IE_SetNew(source, TRUE);
    // There is room for two entries but only one is added, so the count of 1 checked in the copy
    // is the number of entries used and not the capacity.
    InitialRightSequence *rights = InitialRightSequenceCreate(2);
    const InitialRightEntry entry{7, 0, 3, 0};
    InitialRightSequenceAddElement(rights, &entry);
    // The test does not release the sequence after this call, as the instance now has it. The
    // access control list is different: the test releases its own reference to it below.
    IE_SetInitialRights(source, rights);
    AccessControlList *acl = ACL_Create();
    IE_SetAccessControlList(source, acl);
    releaseRef(acl);
    InstElem *father = make(1, "father");
    IE_SetRelation(source, father, 0, FALSE);

    // The copy is made through the function in the object's header, the way generic code copies an
    // object whose type it does not know.
    auto *copy = static_cast<InstElem *>(source->header.copy(source));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    EXPECT_TRUE(AE_InstElemInPool(element_, copy));
    EXPECT_EQ(IE_Compare(source, copy), 0);
    EXPECT_STREQ(IE_GetName(copy), "new one");
    EXPECT_TRUE(IE_IsNew(copy));
    EXPECT_TRUE(IE_IsSelected(copy));
    EXPECT_EQ(members(copy->predecessors), 0) << "relations are not copied";
    ASSERT_NE(ivrel::more_of(copy).initialRights, nullptr);
    // Different addresses with the same content: the rights are duplicated, so changing or freeing
    // those of one instance leaves the other's alone. The same is checked for the access control
    // list.
    EXPECT_NE(ivrel::more_of(copy).initialRights, ivrel::more_of(source).initialRights);
    EXPECT_EQ(ivrel::more_of(copy).initialRights->count, 1);
    EXPECT_NE(ivrel::more_of(copy).acl, nullptr);
    EXPECT_NE(ivrel::more_of(copy).acl, ivrel::more_of(source).acl);
    InstAttr *copied = IE_GetInstAttrByPos(copy, 2);
    // The copied attribute must name the copy as its owner. If it still pointed to the source, it
    // would refer to the wrong instance and outlive it.
    EXPECT_EQ(owner_of(copied), copy);
    releaseRef(copied);

    // Copying put the instance into the element's pool, so it has to be taken out before the test
    // gives up its reference.
    AE_RemoveInstElem(element_, copy);
    releaseRef(copy);
    releaseRef(source);
    releaseRef(father);
}

TEST_F(InstElemChange, CardsHoldPointerSizedWordsAndFreeOnlyOwnedBlocks)
{
    InstElem *instance = make(1, "n");
    int local = 0;
    const auto address = reinterpret_cast<intptr_t>(&local);
    // FALSE says that the card does not own what the word points to. That matters here, because
    // the address is on the stack and freeing it at teardown would be an error.
    EXPECT_TRUE(IE_SetCard(instance, "plain", address, FALSE));
    EXPECT_EQ(IE_GetCard(instance, "plain"), address) << "a 64-bit address comes back whole";
    void *block = std::malloc(16);
    EXPECT_TRUE(IE_SetCard(instance, "owned", reinterpret_cast<intptr_t>(block), TRUE));
    void *second = std::malloc(16);
    EXPECT_TRUE(IE_SetCard(instance, "owned", reinterpret_cast<intptr_t>(second), TRUE));  // frees the first
    EXPECT_FALSE(IE_SetCard(instance, nullptr, 1, FALSE));
    ERR_Reset();
    // A missing card gives 0, which a stored card could hold too. Only the AO_NO_CARD report tells
    // the two apart.
    EXPECT_EQ(IE_GetCard(instance, "none"), 0);
    EXPECT_EQ(last_report(), (Reported{AO_NO_CARD, "ApplElem Test, Instance ID 1, cardName none"}));

    InstElem *viewCopy = IE_Create(element_);
    // The words are copied, not the blocks, so both instances hold the same address. If the copy
    // took over the ownership as well, the block would be freed twice, once with each instance.
    EXPECT_TRUE(IE_CopyCard(instance, viewCopy));
    EXPECT_EQ(IE_GetCard(viewCopy, "plain"), address);
    EXPECT_EQ(IE_GetCard(viewCopy, "owned"), reinterpret_cast<intptr_t>(second));
    releaseRef(viewCopy);  // the block stays the source's
    InstElem *bare = IE_Create(element_);
    InstElem *bare2 = IE_Create(element_);
    EXPECT_FALSE(IE_CopyCard(bare, bare2)) << "no cards to copy";
    releaseRef(bare);
    releaseRef(bare2);
    releaseRef(instance);  // frees the second block (the leak checker sees the rest)
}

TEST_F(InstElemChange, PrintWritesTheRelatedIdsTenToALine)
{
    InstElem *instance = make(1, "n");
    std::vector<InstElem *> fathers;
    for (int i = 0; i < 25; ++i) {
        fathers.push_back(make(100 + i, "f"));
        ASSERT_TRUE(IE_AddPredecessor(instance, fathers.back()));
    }
    TraceCapture trace;
    EXPECT_TRUE(IE_Print(instance));
    const std::string text = trace.text();
    const auto start = text.find("Predecessors: Number 25\n");
    ASSERT_NE(start, std::string::npos) << text;
    EXPECT_NE(text.find("INSTELEM 1, Test\n"), std::string::npos);
    // A line ends after each index divisible by ten, counted from 0. So 100 stands alone on the
    // first line, then come 101 to 110, 111 to 120 and the remaining 121 to 124.
    EXPECT_NE(text.find(" 100\n 101 102 103 104 105 106 107 108 109 110\n 111"), std::string::npos) << text;
    EXPECT_NE(text.find(" 120\n 121 122 123 124\nSuccessors: Number 0\n"), std::string::npos) << text;
    // Removing the relations does not end the fathers, since the test still holds its own
    // reference to each. That is why the second loop can use the same pointers.
    for (InstElem *f : fathers)
        IE_RemovePredecessor(instance, f);
    for (InstElem *f : fathers)
        releaseRef(f);
    releaseRef(instance);

    ERR_Reset();
    // A null instance still gives TRUE. The failure shows only in the error report.
    EXPECT_TRUE(IE_Print(nullptr));
    EXPECT_EQ(ERR_GetLast(), AO_NO_OBJECT);
}

TEST_F(InstElemChange, Removals)
{
    InstElem *instance = make(1, "n");
    InstElem *other = make(2, "o");
    ASSERT_TRUE(IE_AddSuccessor(instance, other));
    ERR_Reset();
    // The instance has successors but neither predecessors nor references. Removing from a
    // collection that is not there gives FALSE without an error, just as removing a partner that
    // is no longer listed does below.
    EXPECT_FALSE(IE_RemovePredecessor(instance, other)) << "no such collection";
    EXPECT_FALSE(IE_RemoveReference(instance, other));
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_TRUE(IE_RemoveSuccessor(instance, other));
    EXPECT_FALSE(IE_RemoveSuccessor(instance, other)) << "not there any more";
    EXPECT_FALSE(ERR_isOccured());

    InstAttr *stranger = IA_Create("x", nullptr);
    EXPECT_FALSE(IE_RemoveAttribute(instance, stranger));
    InstAttr *own = IE_GetInstAttrByPos(instance, 2);
    // IE_GetInstAttrByPos gave the test its own reference, so the attribute outlives its removal
    // from the instance and is released afterwards.
    EXPECT_TRUE(IE_RemoveAttribute(instance, own));
    EXPECT_EQ(COL_GetCount(ivrel::instance_attributes(instance)), 2);
    releaseRef(own);

    SubMat *submatrix = SM_Create(4, 0, "sm");
    ERR_Reset();
    EXPECT_TRUE(IE_RemoveSubMat(instance, submatrix));
    // Without a submatrix collection the text names only the measurement. When there is a
    // collection that lacks the submatrix, the text names the submatrix id too.
    EXPECT_EQ(last_report(), (Reported{AO_NO_SUBMAT, "Measurement instance with Id 1"}));

    // An application element passed off as an instance. The functions must check the object type
    // in the header before they touch a field of an instance; the reports name the type they
    // found, 1001 for this one and 1013 for an instance attribute.
    auto *wrong = reinterpret_cast<InstElem *>(element_);
    // Each row gives a label, the call, the value it must return, the error code and the report
    // text. The expected text also tells which argument was rejected, as the codes repeat.
    const FailingCall calls[] = {
        failing_call(
            "attribute of wrong instance", [&] { return IE_RemoveAttribute(wrong, stranger); }, FALSE, AO_WRONG_OBJECT,
            "Expected: IE, input: 1001"),
        failing_call(
            "missing attribute", [&] { return IE_RemoveAttribute(instance, nullptr); }, FALSE, AO_NO_OBJECT,
            "Instance attribute"),
        failing_call(
            "predecessor not an instance", [&] { return IE_RemovePredecessor(instance, wrong); }, FALSE,
            AO_WRONG_OBJECT, "Expected: IE, input: 1001"),
        failing_call(
            "missing successor", [&] { return IE_RemoveSuccessor(instance, nullptr); }, FALSE, AO_NO_OBJECT,
            "Instance element successor"),
        failing_call(
            "missing reference", [&] { return IE_RemoveReference(instance, nullptr); }, FALSE, AO_NO_OBJECT,
            "Instance element reference"),
        failing_call(
            "view of another kind", [&] { return IE_RemoveView(instance, stranger); }, FALSE, AO_WRONG_OBJECT,
            "Expected: VI, input: 1013"),
        failing_call(
            "missing instance of a view", [&] { return IE_RemoveView(nullptr, stranger); }, FALSE, AO_NO_OBJECT,
            "Instance Elemement"),
        failing_call(
            "submatrix of another kind",
            [&] { return IE_RemoveSubMat(instance, reinterpret_cast<SubMat *>(stranger)); }, FALSE, AO_WRONG_OBJECT,
            "Expected: SM, input: 1013"),
        failing_call(
            "relation with no partner", [&] { return IE_SetRelation(instance, nullptr, 0, FALSE); }, FALSE,
            AO_NO_OBJECT, "Instance element (partner)"),
        failing_call(
            "view flag", [] { return IE_SetIsView(nullptr, TRUE); }, FALSE, AO_NO_OBJECT, "InstElem"),
    };
    expect_failing_calls(calls);
    releaseRef(submatrix);
    releaseRef(stranger);
    releaseRef(other);
    releaseRef(instance);
}

// A measurement instance gives up a submatrix by id; the instance that
// stands for a submatrix with a unique id stops being its successor, and
// the measurement stops being that instance's predecessor.
TEST_F(InstElemChange, RemovingASubmatrixByIdLetsItsOwnInstanceGo)
{
    InstElem *measurement = make(1, "m");
    // The id 77 is the link to the submatrix: it equals the unique id given to withOwn below.
    // Removing that submatrix finds this instance by it.
    InstElem *own = make(77, "s");
    own->beId = 38;
    // Code 1 enters own in the measurement's successors and the measurement in own's predecessors.
    // Both sides have to be gone at the end.
    ASSERT_TRUE(IE_SetRelation(measurement, own, 1, FALSE));  // CHILD
    measurement->subMats = COL_Create("smObj");
    DetachObject(measurement->subMats);
    SubMat *plain = SM_Create(4, 0, "plain");
    SubMat *withOwn = SM_Create(5, 0, "with own");
    ASSERT_TRUE(SM_SetUniqueId(withOwn, 77, 0));
    for (SubMat *submatrix : {plain, withOwn}) {
        // The submatrix and the measurement are tied from both ends, by the pointer in the
        // submatrix and by the entry in the collection.
        ASSERT_TRUE(SM_SetInstElem(submatrix, measurement));
        ASSERT_TRUE(COL_AppendObject(measurement->subMats, submatrix, TRUE));
    }

    SubMat *stranger = SM_Create(9, 0, "stranger");
    ERR_Reset();
    EXPECT_TRUE(IE_RemoveSubMat(measurement, stranger)) << "a missing submatrix is reported, not failed";
    EXPECT_EQ(last_report(), (Reported{AO_NO_SUBMAT, "Measurement instance with Id 1 and submatrix with Id 9"}));
    EXPECT_EQ(COL_GetCount(measurement->subMats), 2);

    // Found by id: another object of the same id takes the pooled one out.
    SubMat *sameId = SM_Create(4, 0, "same id");
    ERR_Reset();
    // sameId was never added to the collection, but its id 4 is that of plain, so plain is taken
    // out and the count goes from 2 to 1.
    EXPECT_TRUE(IE_RemoveSubMat(measurement, sameId));
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_EQ(COL_GetCount(measurement->subMats), 1);
    EXPECT_EQ(COL_GetCount(measurement->successors), 1) << "no unique id: the relations stay";

    // This one has a unique id, so the instance with id 77 goes from the successors together with
    // the submatrix, and the measurement goes from that instance's predecessors.
    EXPECT_TRUE(IE_RemoveSubMat(measurement, withOwn));
    EXPECT_EQ(COL_GetCount(measurement->subMats), 0);
    EXPECT_EQ(COL_GetCount(measurement->successors), 0);
    EXPECT_EQ(COL_GetCount(own->predecessors), 0);

    for (SubMat *submatrix : {plain, withOwn, sameId, stranger}) {
        // Clears the pointers to the measurement while it still exists, because it is released
        // only after this loop. For sameId and stranger there was none set.
        SM_SetInstElem(submatrix, nullptr);
        releaseRef(submatrix);
    }
    releaseRef(own);
    releaseRef(measurement);
}

// The objects a virtual instance stands for, and a column whose quantity
// the instance is, let go of it when it is torn down, so that none keeps a
// pointer to a freed instance.
TEST_F(InstElemChange, MeasurementObjectsLetGoOfATornDownInstance)
{
    // beId selects the kind of instance, column whether the object is a local column or a
    // submatrix, and quantity whether the column refers to the instance as its measurement
    // quantity instead of its virtual instance.
    struct Case {
        int32_t beId;
        bool column;
        bool quantity;
    };
    const Case cases[] = {{38, false, false}, {39, true, false}, {4, true, true}};
    for (const Case &c : cases) {
        // The instance takes its beId from the base element behind its application element, so the
        // id is set there before the two are made.
        BaseElem *base = BE_Create("AoAny");
        BE_SetId(base, c.beId);
        ApplElem *e = AE_Create("Kind", base);
        InstElem *instance = IE_Create(e);
        EXPECT_EQ(IE_GetBeId(instance), c.beId);
        void *object = c.column ? static_cast<void *>(LC_Create("col", DT_DOUBLE, 0, nullptr))
                                : static_cast<void *>(SM_Create(1, 0, "sm"));
        // In the first two branches object and instance point to each other, through the virtual
        // instance and the source object. As a quantity, only the column points to the instance,
        // and no source object is set.
        if (!c.column) {
            ASSERT_TRUE(SM_SetVirtualInstElem(static_cast<SubMat *>(object), instance));
            ASSERT_TRUE(IE_SetSourceObj(instance, object));
        } else if (!c.quantity) {
            ASSERT_TRUE(LC_SetVirtualInstElem(static_cast<LocalColumn *>(object), instance));
            ASSERT_TRUE(IE_SetSourceObj(instance, object));
            DetachObject(object);
        } else {
            ASSERT_TRUE(LC_SetMeasurementQty(static_cast<LocalColumn *>(object), instance));
            DetachObject(object);
        }
        // Whichever way the link was made, the object is entered once as a back-reference of the
        // instance. The teardown needs this entry to reach the object.
        EXPECT_EQ(members(instance->references), 1) << c.beId;
        // The object's hold is the only other one: the creator's release
        // ends the instance.
        releaseRef(instance);
        // Only the test's own reference is left. A higher count would mean that the torn-down
        // instance never gave back its hold as referrer list or as source object.
        EXPECT_EQ(references(object), 1) << c.beId << ": the instance's holds on the object are given back";
        releaseRef(object);  // its teardown finds no instance to give back
        releaseRef(e);
        releaseRef(base);
    }
}

// The thread routine gives back the instance's reference and ends its
// thread.
TEST_F(InstElemChange, DeleteThreadRoutineReleasesTheInstance)
{
    InstElem *instance = make(3, "n");
    // The element's count is watched instead of the instance's, because the thread may already
    // have freed the instance when the test looks. The element is kept alive by the fixture.
    const int32_t before = references(element_);
    // The creator's reference passes to the thread, so the test must neither release nor use the
    // instance after this line. A return value of 0 means that no thread was started.
    ASSERT_NE(BeginThread(IE_DeleteThread, instance), 0u);
    // Waits for at most 500 * 10 ms, about five seconds, and stops as soon as the count changes.
    // If the time runs out, the check below fails instead of the test hanging.
    for (int i = 0; i < 500 && references(element_) == before; ++i)
        threadsleep(10);
    EXPECT_EQ(references(element_), before - 1) << "the instance gave back its element";
}

}  // namespace

}  // namespace inst_elem_change_test
