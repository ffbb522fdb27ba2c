// The instances of an element as a client reaches them, with and without
// instance pools: by id (whole 64-bit ids), by exact name, by pattern, their
// names, by ASAM path and by lists of element and instance ids.
#include <set>

#include "instances_fixture.h"
#include "ivrel_appl_elem.h"
#include "ivrel_selection.h"
#include "ivrel_selection_state.h"
#include "varnek_name_iterator.h"

namespace instance_lookup_test {

namespace {

using namespace instancetest;

// Owns one reference to an instance and gives it back when the scope ends, so an ASSERT that
// leaves the test early still releases it. It cannot be copied, because two holders of one pointer
// would delete the same reference twice.
struct Held {
    explicit Held(InstanceElement *object = nullptr) : object(object) {}
    ~Held()
    {
        // Lookups that are expected to fail leave null here, and there is nothing to release then.
        if (object)
            InstanceElement_Delete(object);
    }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    InstanceElement *object;
};

// The key lives only for the duration of the call. The caller owns the reference returned, which
// is why most tests wrap the result in Held.
InstanceElement *by_id(ApplicationElement *element, uint64_t id)
{
    const T_LONGLONG key = id_of(id);
    return ApplicationElement_GetInstanceById(element, &key);
}

// 4294967297 is 2^32 + 1: its low word is 1, like the id of "first", and only its high word
// differs. 4294967298 and 2 form the same kind of pair. A lookup or pool that compared low words
// alone would give "first" for "high".
TEST_P(InstancesStore, ByIdTellsIdsApartByTheirHighWords)
{
    ApplicationElement *test = element("Test");
    ASSERT_NE(test, nullptr);
    const struct {
        uint64_t id;
        const char *name;
    } cases[] = {{1, "first"}, {4294967297ull, "high"}, {2, "second"}, {4294967298ull, "twin"}};
    // Holds bare addresses without a reference, for comparison only. It is filled only with pools:
    // without one, the object is deleted at the end of the round and its address may be used again
    // for the next instance.
    std::vector<InstanceElement *> seen;
    for (const auto &c : cases) {
        Held one(by_id(test, c.id));
        ASSERT_NE(one.object, nullptr) << c.id;
        EXPECT_EQ(whole(one.object->id), c.id);
        EXPECT_EQ(taken(InstanceElement_GetName(one.object)), c.name);
        // The first object is still held here, so without a pool the two addresses must differ;
        // two live objects cannot share one.
        Held again(by_id(test, c.id));
        ASSERT_NE(again.object, nullptr);
        // With a pool the same object comes back; without, a new one.
        EXPECT_EQ(again.object == one.object, pool()) << c.id;
        for (InstanceElement *other : seen)
            EXPECT_NE(other, one.object) << c.id;
        if (pool())
            seen.push_back(one.object);
    }
    // Eight lookups of four ids leave four pool entries, even though the holders have released
    // their references by now.
    EXPECT_EQ(varnek::instance_pool_count(test), pool() ? 4 : 0);
    ApplicationElement_Delete(test);
}

TEST_P(InstancesStore, ByIdOfNoInstanceGivesNone)
{
    ApplicationElement *test = element("Test");
    // Clears earlier reports, so that the code and text checked below come from this lookup.
    ERR_Reset();
    EXPECT_EQ(by_id(test, 99), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_NOT_FOUND);
    EXPECT_EQ(last_report().parameter, "Instance with id 99 of application element Test");
    ERR_Reset();
    // A missing id pointer is refused with a report of its own, distinct from that of an id no
    // instance has.
    EXPECT_EQ(ApplicationElement_GetInstanceById(test, nullptr), nullptr);
    EXPECT_EQ(last_report().parameter, "No ieId defined at ApplicationElement_GetInstanceById");
    ApplicationElement_Delete(test);
}

TEST_P(InstancesStore, ByNameIsExactAndUnique)
{
    ApplicationElement *test = element("Test");
    // Wildcards count as plain characters in both directions. "star*" and "a?c" are found as real
    // names, "s*" does not match "second", and "abc" does not match the stored name "a?c". "twin"
    // belongs to two instances, so neither is returned.
    const struct {
        const char *name;
        uint64_t id;    // 0: none found
        uint32_t code;  // the report before AO_EVENT
    } cases[] = {{"first", 1, 0},         {"star*", 6, 0},          {"a?c", 7, 0},
                 {"s*", 0, AO_NOT_FOUND}, {"abc", 0, AO_NOT_FOUND}, {"twin", 0, AO_NOT_UNIQUE}};
    for (const auto &c : cases) {
        ERR_Reset();
        Held found(ApplicationElement_GetInstanceByName(test, c.name));
        if (c.id) {
            ASSERT_NE(found.object, nullptr) << c.name;
            EXPECT_EQ(whole(found.object->id), c.id);
        } else {
            EXPECT_EQ(found.object, nullptr) << c.name;
            EXPECT_EQ(ERR_GetLast(), c.code) << c.name;
        }
    }
    ApplicationElement_Delete(test);
}

TEST_P(InstancesStore, ByNameReportsWhyNoneIsFound)
{
    ApplicationElement *test = element("Test");
    ERR_Reset();
    // Two instances bear the name, and the report gives that number.
    EXPECT_EQ(ApplicationElement_GetInstanceByName_I(test, "twin"), nullptr);
    // The warning comes before the closing AO_EVENT, which keeps its text.
    EXPECT_EQ(last_report().parameter, "Name twin number found 2 of AE Test.");
    ERR_Reset();
    EXPECT_EQ(ApplicationElement_GetInstanceByName_I(test, "s*"), nullptr);
    EXPECT_EQ(last_report().parameter, "s* as instance at AE Test.");
    ApplicationElement_Delete(test);
}

// The ids an iterator hands out, in its order.
std::vector<uint64_t> ids_of(InstanceElementIterator *it)
{
    // Ends at the first null the iterator returns. Each instance is released once its id is read,
    // so the result holds plain numbers that stay valid after the iterator is deleted.
    std::vector<uint64_t> ids;
    while (InstanceElement *next = InstanceElementIterator_NextOne(it)) {
        ids.push_back(varnek::instance_id(next));
        InstanceElement_Delete(next);
    }
    return ids;
}

TEST_P(InstancesStore, ByPatternListsTheMatchesAndPoolsEachIdOnce)
{
    ApplicationElement *test = element("Test");
    // The order matters with pools. The first "*" brings in all eight instances, the narrower
    // patterns must then add no entry, and the last "*" has to map onto the eight already there.
    const struct {
        const char *pattern;
        std::set<uint64_t> ids;
    } cases[] = {{"*", {1, 2, 4294967297ull, 4294967298ull, 5, 6, 7, 8}},
                 {"t*", {4294967298ull, 5}},
                 {"star*", {6}},
                 {"zzz*", {}},
                 {"*", {1, 2, 4294967297ull, 4294967298ull, 5, 6, 7, 8}}};
    for (const auto &c : cases) {
        InstanceElementIterator *it = ApplicationElement_GetInstances(test, c.pattern);
        ASSERT_NE(it, nullptr) << c.pattern << " " << std::hex << last_report().code << " " << last_report().parameter;
        // The count and the set complement each other: an id handed out twice would vanish in the
        // set but would raise the count.
        EXPECT_EQ(InstanceElementIterator_GetCount(it), static_cast<int32_t>(c.ids.size())) << c.pattern;
        const std::vector<uint64_t> ids = ids_of(it);
        EXPECT_EQ(std::set<uint64_t>(ids.begin(), ids.end()), c.ids) << c.pattern;
        InstanceElementIterator_Delete(it);
        if (pool()) {
            EXPECT_EQ(varnek::instance_pool_count(test), 8) << "never two objects for one id";
            EXPECT_FALSE(test->flags & kElementAllNew);
        }
    }
    ApplicationElement_Delete(test);
}

TEST_P(InstancesStore, ListInstancesIsNotNarrowedByAnEarlierSelection)
{
    ApplicationElement *test = element("Test");
    // A selection a uniqueness check or a query left on the element.
    Selection *left = SEL_Create("left over");
    Generic *value = GEN_Create(DT_STRING, "first", 0);
    ASSERT_TRUE(left && value && SEL_AppendItem(left, "name", 1, value));
    ASSERT_TRUE(AE_SetSelection(test->element, left));
    // The test gives up its own references at once, so the selection stays in place only through
    // the element.
    releaseRef(value);
    releaseRef(left);
    NameIterator *names = ApplicationElement_ListInstances(test, "t*");
    ASSERT_NE(names, nullptr);
    // A multiset, since two instances are named "twin" and a plain set would hide the loss of one
    // of them.
    std::multiset<std::string> got;
    while (char *name = NameIterator_NextOne(names))
        got.insert(taken(name));
    // Had the selection for "first" still applied, no name would match "t*", and the "*" below
    // would list one name instead of eight.
    EXPECT_EQ(got, (std::multiset<std::string>{"twin", "twin"}));
    NameIterator_Delete(names);
    NameIterator *all = ApplicationElement_ListInstances(test, "*");
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(NameIterator_GetCount(all), 8);
    NameIterator_Delete(all);
    // A pattern without matches gives an iterator with count 0, not null.
    NameIterator *none = ApplicationElement_ListInstances(test, "zzz*");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(NameIterator_GetCount(none), 0);
    NameIterator_Delete(none);
    ApplicationElement_Delete(test);
}

// Builds a request from pairs of element id and instance id. The instance id is split into two
// words, so 4294967297 becomes high 1 and low 1; the element id has high word 0. The caller must
// delete the sequence.
ElemIdSequence *entries(std::initializer_list<std::pair<int32_t, uint64_t>> list)
{
    ElemIdSequence *seq = ElemIdSequenceCreate(static_cast<int32_t>(list.size()));
    int32_t i = 0;
    for (const auto &[element, instance] : list) {
        seq->sequence[i].aid = T_LONGLONGCreate(0, static_cast<uint32_t>(element));
        seq->sequence[i].iid = T_LONGLONGCreate(static_cast<uint32_t>(instance >> 32), static_cast<uint32_t>(instance));
        ++i;
    }
    return seq;
}

// Only reads the list, which remains the caller's to delete. A null list gives an empty result.
std::vector<std::pair<std::string, uint64_t>> listed(ObjectList *list)
{
    std::vector<std::pair<std::string, uint64_t>> out;
    for (int32_t i = 0; list && i < list->count; ++i) {
        auto *object = static_cast<InstanceElement *>(list->objects[i]);
        out.emplace_back(object->elementName ? object->elementName : "", varnek::instance_id(object));
    }
    return out;
}

TEST_P(InstancesStore, ByIdsGroupsByElementInFirstSeenOrder)
{
    // Four of the eight entries name an instance. Ids 99 and 0 of element 5 and the entries for
    // elements 7 and 42 drop out without failing the request. Element 5 is seen first, so its
    // three instances precede Step 7, although that entry stands second in the request.
    ElemIdSequence *seq = entries({{5, 5}, {6, 7}, {5, 6}, {5, 4294967297ull}, {5, 99}, {7, 1}, {5, 0}, {42, 1}});
    ObjectList *found = ApplicationStructure_GetInstancesById(structure_, seq);
    ASSERT_NE(found, nullptr) << last_report().parameter;
    const auto got = listed(found);
    ASSERT_EQ(got.size(), 4u);
    // The order within one element is left open, so the three ids are compared as a set.
    std::set<uint64_t> tests;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].first, "Test");
        tests.insert(got[i].second);
    }
    EXPECT_EQ(tests, (std::set<uint64_t>{5, 6, 4294967297ull}));
    EXPECT_EQ(got[3], (std::pair<std::string, uint64_t>{"Step", 7}));
    // A second batch maps onto the objects pooled by the first; a lookup by
    // id after it as well.
    ObjectList *again = ApplicationStructure_GetInstancesById(structure_, seq);
    // The first list is still held while the second is made, so comparing addresses tells pooled
    // objects from new ones.
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->count, 4);
    ApplicationElement *test = element("Test");
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(again->objects[i] == found->objects[i], pool()) << i;
    Held five(by_id(test, 5));
    if (pool()) {
        // Only the three instances found are pooled; ids 99 and 0 leave no entry.
        EXPECT_EQ(varnek::instance_pool_count(test), 3);
        EXPECT_TRUE(five.object == found->objects[0] || five.object == found->objects[1] ||
                    five.object == found->objects[2]);
    }
    // The elements keep no selection of the request.
    void *selection = AE_GetSelection(test->element);
    // The getter hands out a reference. None is expected, but if one comes back it is released
    // below so that a failing check does not leak as well.
    EXPECT_EQ(selection, nullptr);
    if (selection)
        releaseRef(selection);
    ObjectListDelete(again);
    ObjectListDelete(found);
    ApplicationElement_Delete(test);
    ElemIdSequenceDelete(seq);
}

TEST_P(InstancesStore, ByIdsRefusesAMissingRequest)
{
    ERR_Reset();
    EXPECT_EQ(ApplicationStructure_GetInstancesById(structure_, nullptr), nullptr);
    EXPECT_EQ(last_report().parameter, "ApplicationStructure_GetInstancesById: no ieIds");
    // A request with no entries is valid even with a null array and gives an empty list. The same
    // null array with a count of 2 is refused.
    ElemIdSequence none{0, nullptr};
    ObjectList *empty = ApplicationStructure_GetInstancesById(structure_, &none);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->count, 0);
    ObjectListDelete(empty);
    ElemIdSequence broken{2, nullptr};
    EXPECT_EQ(ApplicationStructure_GetInstancesById(structure_, &broken), nullptr);
    EXPECT_EQ(last_report().parameter, "ApplicationStructure_GetInstancesById: no ieIds->entries");
}

TEST_P(InstancesStore, ByAsamPathFindsWhatThePathNames)
{
    // The name in a path is taken literally too, as "star*" shows. Malformed paths and missing
    // instances share one code, while the hidden instance is reported as denied.
    const struct {
        const char *path;
        uint64_t id;    // 0: none
        uint32_t code;  // the cause reported
    } cases[] = {{"/[Test]first", 1, 0},
                 {"/[Test]high", 4294967297ull, 0},
                 {"/[Test]star*", 6, 0},
                 {"/[Test]nothing", 0, AO_INVALID_ASAM_PATH},
                 {"no path at all", 0, AO_INVALID_ASAM_PATH},
                 {"/[Environment]instances/[Secret]hidden", 0, AO_ACCESS_DENIED}};
    for (const auto &c : cases) {
        ERR_Reset();
        Held found(ApplicationStructure_GetInstanceByAsamPath(structure_, c.path));
        if (c.id) {
            ASSERT_NE(found.object, nullptr) << c.path << " " << last_report().parameter;
            EXPECT_EQ(varnek::instance_id(found.object), c.id);
        } else {
            EXPECT_EQ(found.object, nullptr) << c.path;
            EXPECT_EQ(ERR_GetLast(), c.code) << c.path;
        }
    }
    ERR_Reset();
    EXPECT_EQ(ApplicationStructure_GetInstanceByAsamPath(structure_, "/[Test]nothing"), nullptr);
}

TEST_P(InstancesStore, AsamPathsOfInstancesLeadBackToThem)
{
    ApplicationElement *test = element("Test");
    InstanceElementIterator *all = ApplicationElement_GetInstances(test, "*");
    ASSERT_NE(all, nullptr);
    while (InstanceElement *one = InstanceElementIterator_NextOne(all)) {
        const std::string path = taken(InstanceElement_GetAsamPath(one));
        // Looked up while the first object is still held, so the address comparison below is
        // meaningful.
        Held back(ApplicationStructure_GetInstanceByAsamPath(structure_, path.c_str()));
        // Two instances are named "twin": the path names neither alone.
        if (std::string(one->name) == "twin") {
            EXPECT_EQ(back.object, nullptr) << path;
        } else {
            ASSERT_NE(back.object, nullptr) << path;
            EXPECT_EQ(varnek::instance_id(back.object), varnek::instance_id(one));
            EXPECT_EQ(back.object == one, pool()) << path;
        }
        InstanceElement_Delete(one);
    }
    InstanceElementIterator_Delete(all);
    ApplicationElement_Delete(test);
}

// Runs each test of the suite twice, with false and then true as parameter; the lambda turns these
// into the suffixes NoPool and Pool.
INSTANTIATE_TEST_SUITE_P(Pools, InstancesStore, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "Pool" : "NoPool"; });

}  // namespace

}  // namespace instance_lookup_test
