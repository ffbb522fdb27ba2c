// The InstanceElement object over stored instances: its getters, its
// comparisons (whole 64-bit ids), its life in and out of its element's
// pool, the re-bind onto the kernel pool, and the iterator over instances.
#include "instances_fixture.h"
#include "ivrel_appl_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_thread.h"

namespace instance_element_test {

namespace {

using namespace instancetest;

// Exercises instance objects fetched by id from a store: what they answer, how they compare, and
// who keeps them alive. The parameterised tests run with and without a pool of objects at the
// element, and pool() tells which, since the expected reference counts differ. A fetched object
// carries a reference that the test gives back with a Delete, apart from the one the pool holds.
// The later tests go a level deeper, to the kernel instance behind an object, and then to the
// iterator, which holds references of its own.
InstanceElement *by_id(ApplicationElement *element, uint64_t id)
{
    const T_LONGLONG key = id_of(id);
    return ApplicationElement_GetInstanceById(element, &key);
}

// Turns an id result into a number and frees it, so that it can stand inside a comparison. A null
// result becomes INT64_MIN, which no case expects, so a failed call shows as a mismatch and not as
// a crash. The signed cast lets a difference such as -1 come back negative.
int64_t taken_id(T_LONGLONG *id)
{
    if (!id)
        return INT64_MIN;
    const auto value = static_cast<int64_t>(whole(*id));
    std::free(id);
    return value;
}

// The id 4294967297 is 2^32 + 1, so both its words are 1. A getter that lost the high word would
// answer 1, which is the id of another stored instance.
TEST_P(InstancesStore, GettersAnswerForTheStoredInstance)
{
    ApplicationElement *test = element("Test");
    InstanceElement *high = by_id(test, 4294967297ull);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(taken(InstanceElement_GetName(high)), "high");
    EXPECT_EQ(taken_id(InstanceElement_GetId(high)), 4294967297ll);
    EXPECT_EQ(taken(InstanceElement_GetAsamPath(high)), "/[Environment]instances/[Test]high");
    EXPECT_EQ(InstanceElement_GetBeId(high), AE_GetBeId(test->element));
    // This hands out the same object as test but with a reference of its own, hence the two
    // deletes of one pointer.
    ApplicationElement *owner = InstanceElement_GetApplicationElement(high);
    EXPECT_EQ(owner, test);
    ApplicationElement_Delete(owner);
    // Besides returning the session's id, the call makes it the thread's current one, which the
    // next line checks.
    EXPECT_EQ(InstanceElement_MarkSessionId(high), AoSession_GetSessionId(session_));
    EXPECT_EQ(ThreadGetSessionId(), AoSession_GetSessionId(session_));
    EXPECT_TRUE(InstanceElement_Close(high));
    InstanceElement_Delete_E(high);
    ApplicationElement_Delete(test);
}

// The result is positive when the second id is the larger. 1 and 4294967297 have the same low word
// and differ only in the high one, so a comparison of low words would call them equal.
TEST_P(InstancesStore, IdCompareTellsIdsApartByTheirHighWords)
{
    ApplicationElement *test = element("Test");
    InstanceElement *one = by_id(test, 1);
    InstanceElement *high = by_id(test, 4294967297ull);
    InstanceElement *two = by_id(test, 2);
    ASSERT_TRUE(one && high && two);
    const struct {
        InstanceElement *first, *second;
        int sign;
    } cases[] = {{one, high, 1}, {high, one, -1}, {one, two, 1}, {two, one, -1}, {one, one, 0}};
    for (const auto &c : cases) {
        const int32_t order = InstanceElement_IdCompare(c.first, c.second);
        // Only the sign is fixed, not the size: an order of 7 gives 1 - 0 = 1, an order of -7
        // gives 0 - 1 = -1.
        EXPECT_EQ((order > 0) - (order < 0), c.sign);
    }
    ERR_Reset();
    // -999 marks an error, but it is also negative like an ordinary order, so the report is
    // checked with it.
    EXPECT_EQ(InstanceElement_IdCompare(one, nullptr), -999);
    EXPECT_EQ(last_report().parameter, "Instance element");
    EXPECT_EQ(InstanceElement_IdCompare(one, test), -999);
    EXPECT_EQ(last_report().code, AO_WRONG_OBJECT);
    InstanceElement_Delete(one);
    InstanceElement_Delete(high);
    InstanceElement_Delete(two);
    ApplicationElement_Delete(test);
}

// The difference is second minus first. The elements decide, and the instance ids count only
// within one element: the two instances with id 7 differ by 1 through their elements alone. From 5
// to 4294967297 it is 4294967292, which does not fit in 32 bits.
TEST_P(InstancesStore, CompareGivesTheElementThenTheInstanceDifference)
{
    ApplicationElement *test = element("Test");
    ApplicationElement *step = element("Step");
    InstanceElement *six = by_id(test, 6);
    InstanceElement *five = by_id(test, 5);
    InstanceElement *seven = by_id(test, 7);
    InstanceElement *stepSeven = by_id(step, 7);
    InstanceElement *high = by_id(test, 4294967297ull);
    ASSERT_TRUE(six && five && seven && stepSeven && high);
    const struct {
        InstanceElement *first, *second;
        int64_t difference;
    } cases[] = {
        {six, six, 0}, {six, five, -1}, {seven, stepSeven, 1}, {stepSeven, seven, -1}, {five, high, 4294967292ll}};
    for (const auto &c : cases)
        EXPECT_EQ(taken_id(InstanceElement_Compare(c.first, c.second)), c.difference);
    ERR_Reset();
    EXPECT_EQ(InstanceElement_Compare(nullptr, six), nullptr);
    EXPECT_EQ(last_report().code, AO_NO_OBJECT);
    for (InstanceElement *o : {six, five, seven, stepSeven, high})
        InstanceElement_Delete(o);
    ApplicationElement_Delete(test);
    ApplicationElement_Delete(step);
}

TEST_P(InstancesStore, APooledObjectLivesUntilItLeavesThePool)
{
    ApplicationElement *test = element("Test");
    InstanceElement *one = by_id(test, 1);
    ASSERT_NE(one, nullptr);
    if (!pool()) {
        // Outside a pool the client's reference is the only one.
        EXPECT_FALSE(one->flags & kInstanceInPool);
        EXPECT_EQ(references(one), 1);
        // With no pool to leave, Destroy still succeeds and must not touch the client's reference.
        EXPECT_TRUE(InstanceElement_Destroy(one));
        EXPECT_EQ(references(one), 1);
        InstanceElement_Delete(one);
        ApplicationElement_Delete(test);
        return;
    }
    EXPECT_TRUE(one->flags & kInstanceInPool);
    EXPECT_EQ(references(one), 2);  // the test's and the pool's
    // The pair cancels out, 2 to 3 and back to 2, so the pool's reference is still there for
    // Destroy to take.
    InstanceElement_IncreaseRef(one);
    InstanceElement_Delete(one);
    // Destroy takes it out of the pool without giving back the test's.
    EXPECT_TRUE(InstanceElement_Destroy(one));
    EXPECT_EQ(references(one), 1);
    EXPECT_FALSE(one->flags & kInstanceInPool);
    EXPECT_EQ(varnek::instance_pool_count(test), 0);
    // The old object is still held here, so its address cannot be used again and the comparison of
    // pointers really shows a new object.
    InstanceElement *fresh = by_id(test, 1);
    EXPECT_NE(fresh, one);
    EXPECT_EQ(varnek::instance_pool_count(test), 1);
    InstanceElement_Delete(fresh);
    InstanceElement_Delete(one);
    ApplicationElement_Delete(test);
}

// Setting a null element unbinds the object. In the pooled case the pool's reference goes with it,
// from 2 to 1, and without a pool the count is 1 throughout.
TEST_P(InstancesStore, MovingAnObjectToAnotherElementTakesItOutOfThePool)
{
    ApplicationElement *test = element("Test");
    InstanceElement *one = by_id(test, 1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(varnek::instance_pool_count(test), pool() ? 1 : 0);
    InstanceElement_SetApplicationElement(one, nullptr);
    EXPECT_EQ(varnek::instance_pool_count(test), 0);
    EXPECT_EQ(references(one), 1);
    InstanceElement_Delete(one);
    ApplicationElement_Delete(test);
}

TEST_P(InstancesStore, ObjectsHeldPastTheSessionAreUnbound)
{
    ApplicationElement *test = element("Test");
    InstanceElement *one = by_id(test, 1);
    ASSERT_NE(one, nullptr);
    ApplicationElement_Delete(test);
    ApplicationStructure_Delete(structure_);
    // Cleared because the reference has just been given back and the fixture's member must not be
    // used for it again.
    structure_ = nullptr;
    // The text is put together while the session is still open, since its id is read from the
    // session.
    const std::string closed = "Session " + std::to_string(AoSession_GetSessionId(session_)) + " is closed";
    AoSession_Close(session_);
    if (pool()) {
        EXPECT_EQ(one->element, nullptr) << "the element's teardown unbinds its pool";
    }
    // Unbound or not, the object belongs to the closed session: its calls
    // are refused naming it, its release stays.
    ERR_Reset();
    EXPECT_EQ(InstanceElement_GetName(one), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_SESSION_NOT_ACTIVE);
    EXPECT_EQ(last_report().parameter, closed);
    InstanceElement_Delete(one);
}

TEST_P(InstancesStore, RebindPutsTheObjectsInstanceBackOrAdoptsTheReloadedOne)
{
    ApplicationElement *test = element("Test");
    InstanceElement *one = by_id(test, 1);
    ASSERT_NE(one, nullptr);
    // A borrowed pointer without a reference: it is good only as long as the object or the kernel
    // pool holds the instance.
    InstElem *own = one->instance;
    // Dropped from the kernel pool: put back.
    ASSERT_TRUE(AE_RemoveInstElem(test->element, own));
    EXPECT_TRUE(InstanceElement_Rebind(one));
    // This lookup returns a reference, which is why the result is released after the check.
    InstElem *pooled = AE_GetAvailableInstElemById(test->element, id_of(1));
    EXPECT_EQ(pooled, own);
    if (pooled)
        releaseRef(pooled);
    // Replaced by a reloaded instance: an unchanged object adopts it.
    InstElem *reloaded = IE_Copy(own);
    ASSERT_NE(reloaded, nullptr);
    ASSERT_TRUE(AE_RemoveInstElem(test->element, own));
    // The copy plays the instance loaded again from the store, so it is marked as stored before it
    // enters the pool.
    IE_SetStored(reloaded, TRUE);
    ASSERT_TRUE(AE_AddInstElem(test->element, reloaded, TRUE));
    EXPECT_TRUE(InstanceElement_Rebind(one));
    // From here on own must not be used: the object has let go of it and the pool no longer has
    // it.
    EXPECT_EQ(one->instance, reloaded);
    // Gives back the test's reference from the copy; the object and the pool keep the instance
    // alive.
    releaseRef(reloaded);
    // An object with unsaved changes puts its own instance in place of the
    // one the pool holds.
    InstElem *changed = one->instance;
    InstElem *other = IE_Copy(changed);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(AE_RemoveInstElem(test->element, changed));
    IE_SetStored(other, TRUE);
    ASSERT_TRUE(AE_AddInstElem(test->element, other, TRUE));
    // This flag alone makes the outcome differ from the case above: the pool again holds another
    // instance with the same id, but now the object's own one wins.
    IE_SetModified(changed, TRUE);
    EXPECT_TRUE(InstanceElement_Rebind(one));
    EXPECT_EQ(one->instance, changed);
    pooled = AE_GetAvailableInstElemById(test->element, id_of(1));
    EXPECT_EQ(pooled, changed);
    if (pooled)
        releaseRef(pooled);
    // The change was only pretended, so the mark is taken off before the object is released.
    IE_SetModified(changed, FALSE);
    releaseRef(other);
    InstanceElement_Delete(one);
    ApplicationElement_Delete(test);
}

// ---- the iterator -------------------------------------------------------------

TEST_P(InstancesStore, IteratorHandsOutItsEntriesAndGivesBackItsReferences)
{
    ApplicationElement *test = element("Test");
    InstanceElement *a = by_id(test, 1);
    InstanceElement *b = by_id(test, 2);
    ASSERT_TRUE(a && b);
    // The count is 1 or 2 depending on the pool, so the later checks are relative to it.
    const int32_t before = references(a);
    // Three slots with the middle one left empty: the iterator skips the gap and counts 2.
    ObjectList *list = ObjectListCreate(3);
    list->objects[0] = a;
    list->objects[2] = b;
    InstanceElementIterator *it = InstanceElementIterator_Create(list);
    // Deleting a list releases the objects in it, and these two references belong to the test, so
    // the slots are emptied first.
    list->objects[0] = list->objects[2] = nullptr;
    ObjectListDelete(list);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(InstanceElementIterator_GetCount(it), 2);
    EXPECT_EQ(references(a), before + 1);
    EXPECT_EQ(InstanceElementIterator_NextN(it, 0), nullptr);
    // Asking for more than is left gives a shorter list, here 2 of 5. That it gives both also
    // shows that the request for 0 did not move the position.
    ObjectList *five = InstanceElementIterator_NextN(it, 5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->count, 2);
    EXPECT_EQ(five->objects[0], a);
    EXPECT_EQ(five->objects[1], b);
    ObjectListDelete(five);
    ERR_Reset();
    // Running out is not an error: the null comes with no report, so a caller can loop until it.
    EXPECT_EQ(InstanceElementIterator_NextN(it, 1), nullptr);
    EXPECT_EQ(InstanceElementIterator_NextOne(it), nullptr);
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_TRUE(InstanceElementIterator_Reset(it));
    InstanceElement *first = InstanceElementIterator_NextOne(it);
    EXPECT_EQ(first, a);
    InstanceElement_Delete(first);
    InstanceElementIterator *copy = InstanceElementIterator_Copy(it);
    ASSERT_NE(copy, nullptr);
    // The copy is not null but empty, and only the error code tells it from an iterator that had
    // no entries.
    EXPECT_EQ(ERR_GetLast(), AO_NOT_IMPLEMENTED);
    EXPECT_EQ(InstanceElementIterator_GetCount(copy), 0);
    InstanceElementIterator_Delete(copy);
    // Destroy gives back the entries but leaves the iterator itself, so the Delete below is still
    // needed and must not release the entries a second time.
    EXPECT_TRUE(InstanceElementIterator_Destroy(it));
    EXPECT_EQ(InstanceElementIterator_GetCount(it), 0);
    EXPECT_EQ(references(a), before);
    InstanceElementIterator_Delete(it);
    EXPECT_EQ(references(a), before);
    InstanceElement_Delete(a);
    InstanceElement_Delete(b);
    ApplicationElement_Delete(test);
}

// Needs no store. A null list makes a valid iterator with no entries, and using it reports
// nothing.
TEST(InstanceElementIterator, WithoutEntriesHandsOutNothing)
{
    InstanceElementIterator *it = InstanceElementIterator_Create(nullptr);
    ASSERT_NE(it, nullptr);
    ERR_Reset();
    EXPECT_EQ(InstanceElementIterator_GetCount(it), 0);
    EXPECT_EQ(InstanceElementIterator_NextOne(it), nullptr);
    EXPECT_EQ(InstanceElementIterator_NextN(it, 3), nullptr);
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_TRUE(InstanceElementIterator_Print(it));
    InstanceElementIterator_Delete(it);
    // Also 0, but for a null iterator the report is set, which tells it from an empty one.
    EXPECT_EQ(InstanceElementIterator_GetCount(nullptr), 0);
    EXPECT_EQ(ERR_GetLast(), AO_NO_OBJECT);
}

}  // namespace

}  // namespace instance_element_test
