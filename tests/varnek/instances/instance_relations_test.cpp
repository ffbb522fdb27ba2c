// Relations between instances made and taken away through the client's
// calls, committed and found again after a reopen of the store, aborted;
// the instances related to one instance by relation and by relationship,
// with and without instance pools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <sqlite3.h>

#include "../session/session_fixture.h"
#include "internal/application_element.h"
#include "internal/frame.h"
#include "internal/instance_element.h"
#include "internal/relation.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_ref.h"
#include "ivrel_env_lookup.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_selection_state.h"
#include "ivrel_thread.h"
#include "support/store_sessions.h"
#include "support/test_support.h"
#include "varnek_appl_elem_access.h"
#include "varnek_application_element.h"
#include "varnek_application_relation.h"
#include "varnek_application_structure.h"
#include "varnek_instance_element.h"
#include "varnek_instance_element_iterator.h"
#include "varnek_name_iterator.h"
#include "varnek_session.h"
#include "varnek_transaction.h"

namespace instance_relations_test {

namespace {

using sessiontest::last_report;
using sessiontest::taken;

// Steps of tests (a father relation kept by the step), groups of users
// (many to many), parts after parts (a 64-bit self reference) and nodes fed
// by nodes (a self relation of many 64-bit ids).  Ids above 2^32 share their
// low words with small ones.  Lists on users and groups let the staff
// change them (a normal user may not otherwise).
constexpr const char *kModel = R"(
element Environment base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element User base AoUser id 2 table USERS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute password type string base password length 64
  acl 10 3
element Group base AoUserGroup id 3 table GROUPS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute superuser type short base superuser_flag
  reference users to User base users inverse groups range 0 -1
  acl 10 3
element Test base AoTest id 5 table TEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element Step base AoSubTest id 6 table STEP
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference parent to Test base parent_test inverse children range 1 1
element Part base AoAny id 8 table PART
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference previous to Part inverse next range 0 1
element Node base AoAny id 9 table NODE
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference feeds to Node inverse fed_by range 0 -1
)";

// The parts form one chain, 1 then 2 then 4294967297 then 4294967298. The last two ids are 2^32+1
// and 2^32+2, so their low words equal those of parts 1 and 2, and a lookup that compared low
// words alone would return the wrong part. Group 11, node 3 and the user bob start without links,
// which gives the tests an empty side to begin from.
constexpr const char *kInstances = R"(
instances Environment
  row 1 name=relations
instances User
  row 1 name=alice password=4cecaff2b30bbe75ce7322109164cfb5
  row 2 name=bob password=4cecaff2b30bbe75ce7322109164cfb5
instances Group
  row 10 name=staff superuser=0
  row 11 name=admins superuser=0
  link users 10 1
instances Test
  row 1 name=first
  row 2 name=second
instances Step
  row 7 name=step7 parent=1
  row 8 name=step8 parent=1
  row 9 name=step9 parent=2
instances Part
  row 1 name=p1
  row 2 name=p2 previous=1
  row 4294967297 name=phigh previous=2
  row 4294967298 name=ptwin previous=4294967297
instances Node
  row 1 name=n1
  row 2 name=n2
  row 3 name=n3
  row 4294967297 name=nhigh
  link feeds 1 2
  link feeds 1 4294967297
)";

// Each test runs twice, since the bool parameter decides whether the session is opened with
// instance pools. Expected results are the same both times. The helpers hand out objects that stay
// referenced until TearDown, so a test body can use them freely without releasing them.
class Relations : public ivtest::StoreSessions<testing::TestWithParam<bool>> {
protected:
    // The defaults serve the plain tests, while derived fixtures pass a changed model or further
    // instances and inherit every helper.
    explicit Relations(const char *model = kModel, const char *instances = kInstances) : StoreSessions(model, instances)
    {
    }

    // A failed assertion here is fatal to the set-up, so gtest skips the test body and session_ is
    // never used while null.
    void SetUp() override
    {
        StoreSessions::SetUp();
        session_ = open();
        ASSERT_NE(session_, nullptr);
    }
    // Kept objects come from sessions that the base class opened, so they are released before the
    // base does its own tear-down. gtest calls this even when SetUp failed, in which case the list
    // may simply be empty.
    void TearDown() override
    {
        for (void *o : held_)
            releaseRef(o);
        StoreSessions::TearDown();
    }

    // Every call opens a further session on the same store with the same user and pool setting.
    // Tests use a second one to check what was really committed, because it does not share the
    // first session's objects.
    AoSession *open(bool threads = false)
    {
        // The pool line is added only when the parameter is true; otherwise the setting is left
        // out altogether rather than set to no.
        const std::string lines =
            std::string("OPENMODE = w\n") + (GetParam() ? "VARNEK_USE_INSTANCE_POOL = yes\n" : "");
        return open_session(lines, "USER=alice,PASSWORD=wonderland", threads);
    }

    // Objects the test keeps until its end.
    template <typename T>
    T *keep(T *object)
    {
        // A null is passed through but not recorded, so TearDown has no null to release and the
        // caller can still report the failed lookup.
        if (object)
            held_.push_back(object);
        return object;
    }

    // Both the structure and the element are fetched anew on each call, and each result goes on
    // the kept list with its own reference. A missing element is reported but still returned as
    // null, as the check is not fatal.
    ApplicationElement *element(AoSession *session, const char *name)
    {
        ApplicationStructure *structure = keep(AoSession_GetApplicationStructure(session));
        ApplicationElement *found = keep(ApplicationStructure_GetElementByName(structure, name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Goes through element(), so a call keeps a structure, an element and the instance. Two calls
    // with the same id each add their own entry to the kept list.
    InstanceElement *instance(AoSession *session, const char *elementName, uint64_t id)
    {
        // The low word comes first and the high word second: 4294967297 becomes {1, 1}, while
        // plain 1 becomes {1, 0}.
        const T_LONGLONG wide{static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32)};
        InstanceElement *found = keep(ApplicationElement_GetInstanceById(element(session, elementName), &wide));
        EXPECT_NE(found, nullptr) << elementName << " " << id << " " << last_report().parameter;
        return found;
    }

    // The relation of the element by its name.
    ApplicationRelation *relation(AoSession *session, const char *elementName, const char *name)
    {
        // There is a list call but no lookup by name in use here, so the list is walked until a
        // name matches. A null list skips the loop and ends in the failed check below.
        ObjectList *all = ApplicationElement_GetAllRelations(element(session, elementName));
        ApplicationRelation *found = nullptr;
        for (int32_t i = 0; all && i < all->count && !found; ++i) {
            auto *r = static_cast<ApplicationRelation *>(all->objects[i]);
            if (taken(ApplicationRelation_GetRelationName(r)) == name) {
                found = r;
                // The list gives up its objects when it is deleted below, so the match needs a
                // reference of its own to outlive it. That reference is the one keep() later has
                // released.
                ApplicationRelation_IncreaseRef(r);
            }
        }
        ObjectListDelete(all);
        EXPECT_NE(found, nullptr) << elementName << "." << name;
        return keep(found);
    }

    // The names of an iterator's instances, sorted; the iterator is given back.
    static std::vector<std::string> names(InstanceElementIterator *it)
    {
        // Sorting makes the comparison independent of the order in which the iterator delivers.
        // Duplicates are not removed, so an instance listed twice shows up as two equal names and
        // fails the test.
        std::vector<std::string> out;
        EXPECT_NE(it, nullptr) << last_report().parameter;
        // A null iterator counts as zero instances, so the helper reports the failure and returns
        // an empty list instead of calling on with null.
        const int32_t n = it ? InstanceElementIterator_GetCount(it) : 0;
        for (int32_t i = 0; i < n; ++i) {
            InstanceElement *one = InstanceElementIterator_NextOne(it);
            out.push_back(taken(InstanceElement_GetName(one)));
            // Each instance handed out by the iterator is given back once its name is taken,
            // separately from the iterator itself.
            InstanceElement_Delete(one);
        }
        if (it)
            InstanceElementIterator_Delete(it);
        std::sort(out.begin(), out.end());
        return out;
    }
    // Counterpart for the List calls, which deliver names instead of instances. Returning the same
    // sorted form lets a test hold both kinds of call against one expected list.
    static std::vector<std::string> names(NameIterator *it)
    {
        std::vector<std::string> out;
        EXPECT_NE(it, nullptr) << last_report().parameter;
        const int32_t n = it ? NameIterator_GetCount(it) : 0;
        for (int32_t i = 0; i < n; ++i)
            out.push_back(taken(NameIterator_NextOne(it)));
        if (it)
            NameIterator_Delete(it);
        std::sort(out.begin(), out.end());
        return out;
    }

    // Does the whole lookup in one step: instance and relation are found in the given session, and
    // the result is reduced to sorted names. The instance and the relation stay kept until the end
    // of the test.
    std::vector<std::string> related(AoSession *session, const char *elementName, uint64_t id, const char *rel,
                                     const char *pattern = "*")
    {
        return names(InstanceElement_GetRelatedInstances(instance(session, elementName, id),
                                                         relation(session, elementName, rel), pattern));
    }

    // The ids the instance's reference attribute holds, by its data type.
    static std::vector<uint64_t> ids(InstanceElement *ie, const char *attribute)
    {
        // Attributes are named here as the other element's name, an @ and the reference's name,
        // for example Test@parent on a step.
        std::vector<uint64_t> out;
        InstAttr *a = IE_GetInstAttrByName(ie->instance, attribute, 0);
        EXPECT_NE(a, nullptr) << attribute;
        // An attribute whose flag is not set has no value to read, so the result is an empty list.
        // This is what the tests compare with after the last id has been removed from a reference.
        if (!a || !IA_GetFlag(a)) {
            if (a)
                releaseRef(a);
            return out;
        }
        ValueStruct *v = IA_GetValueStruct(a);
        const int32_t type = IA_GetDataType(a);
        for (int32_t i = 0; v && v->values && i < v->count; ++i) {
            if (type == DT_LONGLONG || type == DS_LONGLONG) {
                // Joins the two words back into one number: high 1 and low 1 give 4294967297. The
                // high word is widened before the shift, as shifting a 32-bit value by 32 would be
                // undefined.
                const T_LONGLONG id = static_cast<const T_LONGLONG *>(v->values)[i];
                out.push_back((static_cast<uint64_t>(id.high) << 32) | id.low);
            } else {
                // The cast to uint32_t comes first so that a negative 32-bit value is not
                // sign-extended: -1 would become 4294967295 and not a number with all 64 bits set.
                out.push_back(static_cast<uint32_t>(static_cast<const int32_t *>(v->values)[i]));
            }
        }
        free(v);
        releaseRef(a);
        return out;
    }

    // Reads the store file through a separate read-only connection, so it sees what has been
    // committed and nothing that a session merely holds in memory.
    int64_t count_rows(const std::string &sql)
    {
        sqlite3 *db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(store_.store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt *statement = nullptr;
        // Stays at -1 when the statement cannot be prepared or gives no row, so a failed query is
        // never mistaken for a count of zero.
        int64_t n = -1;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            n = sqlite3_column_int64(statement, 0);
        // SQLite accepts a null statement here, so the clean-up needs no branch for a failed
        // prepare.
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return n;
    }

    // One entry stands for one reference to release. The same object may appear several times if
    // it was looked up several times.
    std::vector<void *> held_;
    // Opened by SetUp through the base class. This fixture does not close it itself.
    AoSession *session_ = nullptr;
};

using Strings = std::vector<std::string>;

// ---- lookups ------------------------------------------------------------------

TEST_P(Relations, RelatedInstancesAlongEachKindOfRelation)
{
    struct Case {
        const char *element;
        uint64_t id;
        const char *relation;
        const char *pattern;
        Strings expected;
    };
    // Part 2 shows both directions at once: it holds id 1, which gives p1, and part 4294967297
    // holds id 2, which gives phigh. Node 4294967297 holds nothing itself, so its single result n1
    // comes from the reverse direction. A null pattern is expected to match like "*".
    const Case cases[] = {
        // A relation of an element with itself is looked up both ways: the
        // instances that hold the instance's id and those it holds (first
        // here, while none of them is in a pool).
        {"Node", 1, "feeds", "*", {"n2", "nhigh"}},
        {"Part", 4294967297, "previous", "*", {"p2", "ptwin"}},
        {"Part", 4294967297, "previous", "p*", {"p2", "ptwin"}},
        {"Part", 2, "previous", "*", {"p1", "phigh"}},
        {"Node", 4294967297, "feeds", "*", {"n1"}},
        {"Step", 7, "parent", "*", {"first"}},
        {"Test", 1, "children", "*", {"step7", "step8"}},
        {"Test", 1, "children", "*8", {"step8"}},
        {"Test", 2, "children", nullptr, {"step9"}},
        {"Test", 1, "children", "STEP?", {"step7", "step8"}},  // names match case-blind
        {"Step", 7, "parent", "FIRST", {"first"}},
        {"Group", 10, "users", "*", {"alice"}},
        {"User", 1, "groups", "*", {"staff"}},
        {"Group", 11, "users", "*", {}},
        {"Node", 2, "fed_by", "*", {"n1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.element) + "." + c.relation + " of " + std::to_string(c.id));
        EXPECT_EQ(related(session_, c.element, c.id, c.relation, c.pattern), c.expected);
        // The call that lists names must agree with the call that gives instances for the same
        // relation and pattern, so both are held against one expected list.
        EXPECT_EQ(names(InstanceElement_ListRelatedInstances(instance(session_, c.element, c.id),
                                                             relation(session_, c.element, c.relation), c.pattern)),
                  c.expected);
    }
}

TEST_P(Relations, ARelationOfOtherElementsGivesAnEmptyIterator)
{
    // Clears the last error so that the code checked below can only stem from the calls that
    // follow.
    ERR_Reset();
    InstanceElementIterator *it =
        InstanceElement_GetRelatedInstances(instance(session_, "Test", 1), relation(session_, "Group", "users"), "*");
    ASSERT_NE(it, nullptr);
    // The two failures differ in form: a relation that does not belong to the instance's element
    // gives a real iterator with no entries plus an error code, and it must still be deleted. A
    // null instance gives no iterator at all.
    EXPECT_EQ(InstanceElementIterator_GetCount(it), 0);
    EXPECT_EQ(ERR_GetLast(), AO_INVALID_RELATION);
    InstanceElementIterator_Delete(it);
    EXPECT_EQ(InstanceElement_GetRelatedInstances(nullptr, relation(session_, "Group", "users"), "*"), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_NO_OBJECT);
}

// A self reference tells the children of an instance by the ids as
// stored: 64-bit ids whose low words equal other ids' (4294967297 and 1)
// are told apart, in a single reference and in a sequence.
TEST_P(Relations, RelatedByRelationshipReadSelfReferencesByTheirOwnType)
{
    // A part is the father of the parts after it; the nodes feed their
    // information to the nodes they hold.
    for (auto [owner, name, relationship] : {std::tuple{"Part", "previous", 0}, std::tuple{"Node", "feeds", 2}}) {
        // The lookups below go by the relationship stored on the reference, so it has to be set
        // first. Nothing in the model text states one for these two self references.
        ApplRef *reference = ApplicationRelation_GetAoApplRef(relation(session_, owner, name));
        ASSERT_TRUE(AR_SetRelationship(reference, relationship));
        AR_Delete(reference);
    }
    struct Case {
        const char *element;
        uint64_t id;
        int32_t relationship;
        Strings expected;
    };
    // The two references answer in opposite ways. "previous" is set to 0, and asking for 0 follows
    // the id the part holds, while 1 finds the holders. "feeds" is set to 2, yet asking for 2
    // finds the holders and 3 follows the held ids. Part 1 asked for 1 must give p2 alone: ptwin
    // holds 4294967297, whose low word is also 1.
    const Case cases[] = {
        {"Part", 4294967297, 0, {"p2"}},     // FATHER: the part it comes after
        {"Node", 1, 3, {"n2", "nhigh"}},     // INFO_FROM: the nodes whose ids it holds
        {"Part", 4294967297, 1, {"ptwin"}},  // CHILD: the parts that come after it
        {"Part", 1, 1, {"p2"}},
        {"Part", 4294967298, 1, {}},
        {"Node", 4294967297, 2, {"n1"}},  // INFO_TO: the nodes that hold its id
        {"Node", 2, 2, {"n1"}},
        {"Node", 3, 2, {}},
        {"Part", 4294967298, 0, {"phigh"}},
        {"Part", 1, 0, {}},
        {"Node", 2, 3, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.element) + " " + std::to_string(c.id) + " relationship " +
                     std::to_string(c.relationship));
        EXPECT_EQ(names(InstanceElement_GetRelatedInstancesByRelationship(instance(session_, c.element, c.id),
                                                                          c.relationship, "*")),
                  c.expected);
    }
}

// The related ids of a self relation by relation name, in both directions:
// a part's previous one and the parts that come next, a node's fed nodes
// and the nodes that feed it.
TEST_P(Relations, RelatedIdsOfASelfRelationInBothDirections)
{
    // This access works on bare element and instance ids, so no instance objects are loaded by the
    // test for these lookups.
    ApplElemAccess *access = AoSession_GetApplElemAccess(session_);
    ASSERT_NE(access, nullptr);
    struct Case {
        uint32_t element;
        uint64_t id;
        const char *relation;
        std::vector<uint64_t> expected;
    };
    // The first number is the element id from the model, 8 for Part and 9 for Node. Part
    // 4294967298 has low word 2, so a comparison of low words would wrongly return part
    // 4294967297, which follows part 2; the expected list is empty.
    const Case cases[] = {
        {8, 2, "previous", {1}},
        {8, 1, "next", {2}},
        {8, 4294967297, "next", {4294967298}},
        {8, 4294967298, "next", {}},
        {9, 1, "feeds", {2, 4294967297}},
        {9, 2, "fed_by", {1}},
        {9, 4294967297, "fed_by", {1}},
        {9, 3, "fed_by", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.element) + "/" + std::to_string(c.id) + " " + c.relation);
        T_LONGLONG aid{c.element, 0};
        T_LONGLONG iid{static_cast<uint32_t>(c.id), static_cast<uint32_t>(c.id >> 32)};
        ElemId elem{&aid, &iid};
        LongLongStream *ids = ApplElemAccess_GetRelInst(access, &elem, c.relation);
        // Having no related ids is not a failure: a stream with count 0 is expected then, and null
        // is treated as an error.
        ASSERT_NE(ids, nullptr) << last_report().parameter;
        std::vector<uint64_t> got;
        for (int32_t k = 0; k < ids->count; ++k)
            got.push_back((static_cast<uint64_t>(ids->stream[k].high) << 32) | ids->stream[k].low);
        LongLongStreamDelete(ids);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.expected);
    }
    ApplElemAccess_Delete(access);
}

// No relationship is set by hand here. The base relations parent_test and children already make
// the test the father (0) of its steps and the steps its children (1).
TEST_P(Relations, RelatedByRelationshipAcrossElements)
{
    EXPECT_EQ(names(InstanceElement_GetRelatedInstancesByRelationship(instance(session_, "Step", 7), 0, "*")),
              (Strings{"first"}));
    EXPECT_EQ(names(InstanceElement_GetRelatedInstancesByRelationship(instance(session_, "Test", 1), 1, "*")),
              (Strings{"step7", "step8"}));
    EXPECT_EQ(names(InstanceElement_ListRelatedInstancesByRelationship(instance(session_, "Test", 1), 1, "*8")),
              (Strings{"step8"}));
    // Names match the pattern case-blind.
    EXPECT_EQ(names(InstanceElement_GetRelatedInstancesByRelationship(instance(session_, "Test", 1), 1, "Step*")),
              (Strings{"step7", "step8"}));
    EXPECT_EQ(names(InstanceElement_ListRelatedInstancesByRelationship(instance(session_, "Step", 9), 0, "SECOND")),
              (Strings{"second"}));
}

// ---- changes ------------------------------------------------------------------

TEST_P(Relations, ChildToFatherSetsTheReferenceAndIsStored)
{
    InstanceElement *step = instance(session_, "Step", 9);
    InstanceElement *first = instance(session_, "Test", 1);
    ApplicationRelation *parent = relation(session_, "Step", "parent");
    // The first attempt is made without a transaction and must be refused with its own error code,
    // before the same relation is made inside one.
    ERR_Reset();
    EXPECT_FALSE(InstanceElement_CreateRelation(step, parent, first));
    EXPECT_EQ(ERR_GetLast(), AO_TRANSACTION_NOT_ACTIVE);
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    // The father is passed first and the child second, although the relation belongs to Step. The
    // call must sort out which side keeps the reference, so the step and not the test changes.
    ASSERT_TRUE(InstanceElement_CreateRelation(first, parent, step)) << last_report().parameter;
    EXPECT_EQ(ids(step, "Test@parent"), (std::vector<uint64_t>{1}));
    // The reverse lookup is made before the commit, so the session has to take its own uncommitted
    // change into account.
    EXPECT_EQ(related(session_, "Test", 1, "children"), (Strings{"step7", "step8", "step9"}));
    ASSERT_TRUE(AoSession_CommitTransaction(session_)) << last_report().parameter;
    // Looks at the column itself, so the check does not depend on the library reading back what it
    // wrote.
    EXPECT_EQ(count_rows("SELECT COUNT(*) FROM STEP WHERE ID = 9 AND parent = 1"), 1);
    AoSession *again = open();
    EXPECT_EQ(related(again, "Test", 1, "children"), (Strings{"step7", "step8", "step9"}));
    // Step 9 was the only child of test 2. The reference was replaced and not copied, so that test
    // is now left without children.
    EXPECT_EQ(related(again, "Test", 2, "children"), Strings{});
}

TEST_P(Relations, AnAbortTakesTheRelationBack)
{
    InstanceElement *step = instance(session_, "Step", 9);
    InstanceElement *first = instance(session_, "Test", 1);
    ApplicationRelation *parent = relation(session_, "Step", "parent");
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ASSERT_TRUE(InstanceElement_CreateRelation(step, parent, first)) << last_report().parameter;
    EXPECT_EQ(ids(step, "Test@parent"), (std::vector<uint64_t>{1}));
    ASSERT_TRUE(AoSession_AbortTransaction(session_));
    // The instance object fetched before the transaction is asked again and must show the stored
    // parent 2, not the 1 it held a moment ago.
    EXPECT_EQ(ids(step, "Test@parent"), (std::vector<uint64_t>{2}));
    // A fresh session confirms that nothing of the aborted change reached the store.
    AoSession *again = open();
    EXPECT_EQ(related(again, "Step", 9, "parent"), (Strings{"second"}));
}

// Many to many: both sides keep the pair, the link table has it once after
// the commit, and a removal takes it out again.
TEST_P(Relations, ManyToManyMadeAndRemovedAreStored)
{
    InstanceElement *admins = instance(session_, "Group", 11);
    InstanceElement *bob = instance(session_, "User", 2);
    ApplicationRelation *users = relation(session_, "Group", "users");
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    // The relation is the group's, yet the user is passed first. Either order has to fill both
    // attributes, as the next two checks show.
    ASSERT_TRUE(InstanceElement_CreateRelation(bob, users, admins)) << last_report().parameter;
    EXPECT_EQ(ids(admins, "User@users"), (std::vector<uint64_t>{2}));
    EXPECT_EQ(ids(bob, "Group@groups"), (std::vector<uint64_t>{11}));
    ASSERT_TRUE(AoSession_CommitTransaction(session_)) << last_report().parameter;
    AoSession *again = open();
    EXPECT_EQ(related(again, "Group", 11, "users"), (Strings{"bob"}));
    EXPECT_EQ(related(again, "User", 2, "groups"), (Strings{"admins"}));

    // The removal works on objects of the second session, which loaded the pair from the store. It
    // therefore tests taking away a committed link and not just undoing one made in memory.
    InstanceElement *admins2 = instance(again, "Group", 11);
    InstanceElement *bob2 = instance(again, "User", 2);
    ASSERT_TRUE(AoSession_StartTransaction(again));
    ASSERT_TRUE(InstanceElement_RemoveRelation(admins2, relation(again, "Group", "users"), bob2))
        << last_report().parameter;
    EXPECT_EQ(ids(admins2, "User@users"), std::vector<uint64_t>{});
    ASSERT_TRUE(AoSession_CommitTransaction(again)) << last_report().parameter;
    AoSession *third = open();
    EXPECT_EQ(related(third, "Group", 11, "users"), Strings{});
    // The link of alice to staff must survive, which shows that the removal took out one pair and
    // not the rows of the whole relation.
    EXPECT_EQ(related(third, "Group", 10, "users"), (Strings{"alice"}));
}

// A sequence reference takes the same id twice when related twice, and a
// removal takes every place of the id.
TEST_P(Relations, SequenceReferencesAppendAndRemoveEveryPlace)
{
    InstanceElement *n3 = instance(session_, "Node", 3);
    InstanceElement *n2 = instance(session_, "Node", 2);
    InstanceElement *n1 = instance(session_, "Node", 1);
    ApplicationRelation *feeds = relation(session_, "Node", "feeds");
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ASSERT_TRUE(InstanceElement_CreateRelation(n3, feeds, n2)) << last_report().parameter;
    ASSERT_TRUE(InstanceElement_CreateRelation(n3, feeds, n2)) << last_report().parameter;
    // Node 3 starts with no ids, so the two calls leave exactly {2, 2}. One removal then empties
    // the list.
    EXPECT_EQ(ids(n3, "Node@feeds"), (std::vector<uint64_t>{2, 2}));
    ASSERT_TRUE(InstanceElement_RemoveRelation(n3, feeds, n2)) << last_report().parameter;
    EXPECT_EQ(ids(n3, "Node@feeds"), std::vector<uint64_t>{});
    // Node 1 holds {2, 4294967297} from the start. Removing 2 must leave the large id in place, so
    // the rest of a sequence is kept.
    ASSERT_TRUE(InstanceElement_RemoveRelation(n1, feeds, n2)) << last_report().parameter;
    EXPECT_EQ(ids(n1, "Node@feeds"), (std::vector<uint64_t>{4294967297}));
    ASSERT_TRUE(AoSession_CommitTransaction(session_)) << last_report().parameter;
    AoSession *again = open();
    EXPECT_EQ(related(again, "Node", 4294967297, "fed_by"), (Strings{"n1"}));
    // Node 2 has lost both sources: node 1 no longer holds its id, and the two entries of node 3
    // were removed again before the commit.
    EXPECT_EQ(related(again, "Node", 2, "fed_by"), Strings{});
}

// Taking away a relation that a single reference does not hold leaves the
// reference to the other instance as it is.
TEST_P(Relations, RemovingLeavesAReferenceToAnotherInstance)
{
    InstanceElement *step = instance(session_, "Step", 7);
    InstanceElement *second = instance(session_, "Test", 2);
    ApplicationRelation *parent = relation(session_, "Step", "parent");
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    // The step's parent is 1, so there is nothing to take away for test 2. The call still reports
    // success and leaves the 1 alone.
    ASSERT_TRUE(InstanceElement_RemoveRelation(step, parent, second)) << last_report().parameter;
    EXPECT_EQ(ids(step, "Test@parent"), (std::vector<uint64_t>{1}));
    ASSERT_TRUE(InstanceElement_RemoveRelation(step, parent, instance(session_, "Test", 1)));
    // An emptied single reference reads as no ids at all, not as an id of 0. The abort below keeps
    // this state from being stored and brings the 1 back.
    EXPECT_EQ(ids(step, "Test@parent"), std::vector<uint64_t>{});
    ASSERT_TRUE(AoSession_AbortTransaction(session_));
    EXPECT_EQ(ids(step, "Test@parent"), (std::vector<uint64_t>{1}));
}

TEST_P(Relations, BadArgumentsAreRefusedBeforeAnythingChanges)
{
    InstanceElement *step = instance(session_, "Step", 9);
    InstanceElement *first = instance(session_, "Test", 1);
    InstanceElement *alice = instance(session_, "User", 1);
    ApplicationRelation *parent = relation(session_, "Step", "parent");
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    struct Case {
        const char *what;
        InstanceElement *a;
        ApplicationRelation *r;
        InstanceElement *b;
        uint32_t code;
        std::string text;
    };
    // The text carries the type number of the object that was passed in, so it is built from the
    // constant instead of being written out.
    const std::string wrongRelation =
        "expected: ApplicationRelation, input: " + std::to_string(OBJ_API_INSTANCEELEMENT);
    // In the third case an instance is cast to a relation, so the call has to look at the object's
    // own type before using it as one. In the last case both arguments are valid, but a user is on
    // neither side of a relation between Step and Test.
    const Case cases[] = {
        {"no first", nullptr, parent, first, AO_NO_OBJECT, "InstanceElement"},
        {"no relation", step, nullptr, first, AO_NO_OBJECT, "ApplicationRelation"},
        {"wrong relation", step, reinterpret_cast<ApplicationRelation *>(first), first, AO_WRONG_OBJECT, wrongRelation},
        {"third element", step, parent, alice, AO_WRONG_APPLELEM, "Expect for Elem2 Step or User got Test"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Without this a case could pass on the error left by the one before it, as the first two
        // expect the same code.
        ERR_Reset();
        EXPECT_FALSE(InstanceElement_CreateRelation(c.a, c.r, c.b));
        const sessiontest::Report report = last_report();
        EXPECT_EQ(report.code, c.code) << report.parameter;
        EXPECT_EQ(report.parameter, c.text);
    }
    // The step still has its stored parent 2 after all refused calls, read inside the open
    // transaction and thus before the abort could hide a change.
    EXPECT_EQ(ids(step, "Test@parent"), (std::vector<uint64_t>{2}));
    ASSERT_TRUE(AoSession_AbortTransaction(session_));
}

// The elements a lookup attached are given up when the call returns: a
// second thread then lists the same elements without waiting for them.
TEST_P(Relations, ASecondThreadWorksOnTheElementsAfterALookup)
{
    // The session is opened with thread support, since two threads will use its elements.
    AoSession *session = open(true);
    ASSERT_NE(session, nullptr);
    InstanceElement *first = instance(session, "Test", 1);
    ApplicationRelation *children = relation(session, "Test", "children");
    InstanceElement *p1 = instance(session, "Part", 1);
    ApplicationElement *steps = element(session, "Step");
    ApplicationElement *parts = element(session, "Part");
    // Combines the thread marks of Step, Part and Test in one value, which is zero only if none of
    // the three is attached to a thread.
    auto owners = [&] {
        return AE_GetUsedByThread(steps->element) | AE_GetUsedByThread(parts->element) |
               AE_GetUsedByThread(first->element->element);
    };
    EXPECT_EQ(names(InstanceElement_GetRelatedInstances(first, children, "*")), (Strings{"step7", "step8"}));
    EXPECT_EQ(owners(), 0u) << "an element stayed attached after the call";
    EXPECT_EQ(names(InstanceElement_ListRelatedInstances(first, children, "*")), (Strings{"step7", "step8"}));
    // The relationship of "previous" is not set in this test. Asking for 2 finds p2, the part that
    // holds id 1, so a self reference also takes part in the check on attached elements.
    EXPECT_EQ(names(InstanceElement_GetRelatedInstancesByRelationship(p1, 2, "*")), (Strings{"p2"}));
    EXPECT_EQ(names(InstanceElement_ListRelatedInstancesByRelationship(first, 1, "*")), (Strings{"step7", "step8"}));
    // The value is taken once, because the check and the decision to leave early must go by the
    // same reading.
    const uint32_t held = owners();
    EXPECT_EQ(held, 0u) << "an element stayed attached after the call";
    if (held)
        return;  // the other thread would wait for good
    int32_t listed = -1;
    std::thread other([&] {
        InstanceElementIterator *a = ApplicationElement_GetInstances(steps, "*");
        InstanceElementIterator *b = ApplicationElement_GetInstances(parts, "*");
        // A null iterator counts as -100, so a failed listing cannot add up to the expected total:
        // with one failure and three steps the sum would be -97. The success value is 3 steps plus
        // 4 parts, which makes 7.
        listed = (a ? InstanceElementIterator_GetCount(a) : -100) + (b ? InstanceElementIterator_GetCount(b) : -100);
        if (a)
            InstanceElementIterator_Delete(a);
        if (b)
            InstanceElementIterator_Delete(b);
    });
    // Joining first makes the other thread's write to listed visible here and keeps the captured
    // locals alive for as long as that thread needs them.
    other.join();
    EXPECT_EQ(listed, 7);
}

// The name generator turns the parameter into a readable suffix, so a failing run shows whether
// pools were in use.
INSTANTIATE_TEST_SUITE_P(Pools, Relations, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "Pool" : "NoPool"; });

// Tests keep besides their steps (children) a list of further steps,
// related many to many and empty for the first test: by relationship every
// related instance of every relation is listed, each once.
const std::string &two_relations(const char *text)
{
    // Both texts are built once and live until the program ends, so the references returned and
    // the pointers taken from them stay valid. The new reference goes directly after the header
    // line of Test. If that line in the model is changed, find() gives npos and replace() throws,
    // so the two must be kept alike.
    static const std::string model = [] {
        std::string made = kModel;
        const std::string test = "element Test base AoTest id 5 table TEST\n";
        made.replace(made.find(test), test.size(), test + "  reference extra to Step inverse extra_of range 0 -1\n");
        return made;
    }();
    static const std::string instances =
        std::string(kInstances) + "instances Test\n  link extra 2 7\n  link extra 2 9\n";
    // Compares the pointers and not the texts. This works because callers pass the constants
    // themselves; any other pointer yields the instances.
    return text == kModel ? model : instances;
}

// Runs on the extended model with the inherited helpers and pool parameter, so the plain tests
// keep the smaller model.
class TwoRelations : public Relations {
protected:
    TwoRelations() : Relations(two_relations(kModel).c_str(), two_relations(kInstances).c_str()) {}
};

TEST_P(TwoRelations, EveryRelationOfARelatedElementIsListed)
{
    // This value asks for all relationships at once, so children, parents and the many-to-many
    // relation are gathered in one result.
    constexpr int32_t kAllRelationships = 7;
    auto sorted = [](Strings v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    // Test 1 has no further steps, so the empty relation must add nothing and must not spoil the
    // children found through the other one.
    EXPECT_EQ(sorted(names(InstanceElement_GetRelatedInstancesByRelationship(instance(session_, "Test", 1),
                                                                             kAllRelationships, "*"))),
              (Strings{"step7", "step8"}));
    // Step 9 is both the child of test 2 and one of its further steps, and step 7 is only a
    // further one. The expected list has step9 once, and as the helper keeps duplicates, a second
    // listing would fail.
    EXPECT_EQ(sorted(names(InstanceElement_GetRelatedInstancesByRelationship(instance(session_, "Test", 2),
                                                                             kAllRelationships, "*"))),
              (Strings{"step7", "step9"}));
    // From the step's side the two relations lead to different tests: the parent reference gives
    // first, and extra_of gives second.
    EXPECT_EQ(sorted(names(InstanceElement_GetRelatedInstancesByRelationship(instance(session_, "Step", 7),
                                                                             kAllRelationships, "*"))),
              (Strings{"first", "second"}));
    EXPECT_EQ(sorted(names(InstanceElement_ListRelatedInstancesByRelationship(instance(session_, "Test", 2),
                                                                              kAllRelationships, "*"))),
              (Strings{"step7", "step9"}));
}

INSTANTIATE_TEST_SUITE_P(Pools, TwoRelations, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "Pool" : "NoPool"; });

// Steps keep a list of rights per instance: alice's group may change step
// 8, only read step 7 and not even see step 9.
const std::string &secured_model()
{
    // Only the header line of Step is extended, so the other elements keep their rules. As the
    // text is static, the pointer the fixture takes from it stays valid.
    static const std::string model = [] {
        std::string text = kModel;
        const std::string step = "element Step base AoSubTest id 6 table STEP";
        text.replace(text.find(step), step.size(), step + " security 2");
        return text;
    }();
    return model;
}

class SecuredRelations : public Relations {
protected:
    SecuredRelations() : Relations(secured_model().c_str()) {}
    // The rights are written straight into the store before the base set-up opens the session, so
    // that session finds them from the start. The file is opened without the create flag, so it
    // must already exist at this point.
    void SetUp() override
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(store_.store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        // The rows read as element 6 (Step), instance, group 10 (staff, alice's only group) and
        // rights. Rights 1 let the group read step 7, while 3 also lets it change step 8. Step 9
        // gets no row and is therefore hidden from her.
        EXPECT_EQ(
            sqlite3_exec(db, "INSERT INTO SVCACLI (AID, IID, USERGROUPID, RIGHTS) VALUES (6, 7, 10, 1), (6, 8, 10, 3)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
        Relations::SetUp();
    }
};

// Under alice's group a relation needs UPDATE on the step that keeps it,
// checked before anything changes; the lookups list only what the group may
// read.  A relation made under the group is stored and found again.
TEST_P(SecuredRelations, RightsOfTheGroupDecide)
{
    EXPECT_EQ(related(session_, "Test", 1, "children"), (Strings{"step7", "step8"}));
    // Step 9 is the only child of test 2 and may not be read, so the lookup gives an empty list
    // and not an error.
    EXPECT_EQ(related(session_, "Test", 2, "children"), Strings{});
    InstanceElement *step7 = instance(session_, "Step", 7);
    InstanceElement *step8 = instance(session_, "Step", 8);
    InstanceElement *second = instance(session_, "Test", 2);
    ApplicationRelation *parent = relation(session_, "Step", "parent");
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ERR_Reset();
    EXPECT_FALSE(InstanceElement_CreateRelation(step7, parent, second));
    EXPECT_EQ(ERR_GetLast(), AO_ACCESS_DENIED) << last_report().parameter;
    // The step still refers to test 1, so the refusal came before the reference was touched. The
    // same is checked after the refused removal.
    EXPECT_EQ(ids(step7, "Test@parent"), (std::vector<uint64_t>{1}));
    EXPECT_FALSE(InstanceElement_RemoveRelation(step7, parent, instance(session_, "Test", 1)));
    EXPECT_EQ(ERR_GetLast(), AO_ACCESS_DENIED) << last_report().parameter;
    EXPECT_EQ(ids(step7, "Test@parent"), (std::vector<uint64_t>{1}));
    // Step 8 carries the update right, so the same change that failed on step 7 succeeds. No right
    // on the test is set up, since the step keeps the reference.
    ASSERT_TRUE(InstanceElement_CreateRelation(step8, parent, second)) << last_report().parameter;
    ASSERT_TRUE(AoSession_CommitTransaction(session_)) << last_report().parameter;
    AoSession *again = open();
    // Step 8 has moved from test 1 to test 2, leaving step7 alone there. The new session runs
    // under the same rights, so both lookups also show that the moved step is still readable.
    EXPECT_EQ(related(again, "Test", 1, "children"), (Strings{"step7"}));
    EXPECT_EQ(related(again, "Step", 8, "parent"), (Strings{"second"}));
}

INSTANTIATE_TEST_SUITE_P(Pools, SecuredRelations, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "Pool" : "NoPool"; });

}  // namespace

}  // namespace instance_relations_test
