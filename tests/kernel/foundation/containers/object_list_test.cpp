/*
 * Runs the ObjectList functions on small labelled lists, on lists of many thousand entries and on
 * real model elements. Most tests use objects whose callbacks do nothing but move a reference
 * count, so a test can check the entries of a list and also who holds references to them. The
 * fixture turns label strings into lists and back, and checks after each test that its objects are
 * back at one reference. The large tests bring their own arrays, check the counts themselves and
 * bound the work by readings of news_so_far. The sort tests compare entry pointers with a
 * hand-written order, the last one with replaced operations for the model kinds.
 */
#include "ivrel_appl_elem.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_inst_elem.h"
#include "ivrel_lock.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_trace.h"
#include "support/kind_test_support.h"
#include "new_count.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <malloc.h>
#include <random>
#include <string>
#include <vector>

namespace object_list_test {

namespace {

using namespace ivtest;

// An object that only counts its references.
struct Counted {
    // Has to stay the first member: lists get the object as a bare pointer, so the header must lie
    // at its very start.
    ObjectHeader header;
    char label;
};

// Frees nothing, since the objects live in arrays or on the stack. The count therefore stays
// readable after any release, and one release too many shows as a wrong number.
ivbool counted_delete(void *object)
{
    --static_cast<Counted *>(object)->header.refCount;
    return TRUE;
}
ivbool counted_increase(void *object)
{
    ++static_cast<Counted *>(object)->header.refCount;
    return TRUE;
}

// The objects start with one reference, which stands for the test itself, so a count of 1 + k
// means that k references are held elsewhere. They have no print callback, which the print test
// relies on.
class ObjectListTest : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        for (int i = 0; i < 5; ++i)
            objects_[i] = Counted{{OBJ_VARIABLE, nullptr, counted_delete, nullptr, counted_increase, 1},
                                  static_cast<char>('A' + i)};
    }
    // Runs after a test that stopped early at an ASSERT too; lists not yet deleted at that point
    // then show up here as further failures.
    void TearDown() override
    {
        for (const Counted &c : objects_)
            EXPECT_EQ(c.header.refCount, 1) << "reference leaked or lost on " << c.label;
    }

    // Valid for 'A' to 'E' only; the index is not checked.
    Counted *object(char label) { return &objects_[label - 'A']; }

    // A list of the labelled objects; nullptr for "null", '-' is an empty entry.
    ObjectList *list(const char *labels)
    {
        // An empty string gives nullptr as well, because ObjectListCreate(0) makes no list.
        if (std::string(labels) == "null")
            return nullptr;
        ObjectList *l = ObjectListCreate(static_cast<int32_t>(strlen(labels)));
        // A '-' needs no call: a new list starts with all entries empty. The list takes its own
        // reference on each object set here.
        for (int32_t i = 0; labels[i]; ++i)
            if (labels[i] != '-')
                ObjectListSet(l, object(labels[i]), i);
        return l;
    }

    // Tells "null", no list at all, from "", a list with count 0; the expected results depend on
    // the difference. Usable only for lists whose entries are Counted objects, because of the
    // cast.
    static std::string labels(ObjectList *l)
    {
        if (!l)
            return "null";
        std::string s;
        for (int32_t i = 0; i < l->count; ++i)
            s += l->objects[i] ? static_cast<Counted *>(l->objects[i])->label : '-';
        return s;
    }

    Counted objects_[5];
};

TEST_F(ObjectListTest, SetOperationsByPointerKeepInputOrder)
{
    struct Case {
        const char *op;
        const char *first;
        const char *second;
        const char *expected;
    };
    // Results come in the order of the first list, then of the second. Duplicates are dropped with
    // one exception: "or" of two lists keeps those of the first, so AAB and BC give AABC, while
    // null and BCB give BC. Two lists with nothing to return give an empty list, as AB and C do
    // for "and"; a null operand can make the result null instead.
    const Case cases[] = {
        {"or", "AAB", "BC", "AABC"},   {"or", "null", "BCB", "BC"},    {"or", "null", "null", "null"},
        {"unique", "AAB", "", "AB"},   {"unique", "null", "", "null"}, {"and", "AB", "C", ""},
        {"and", "AB", "null", "null"}, {"and", "ABAC", "CA", "AC"},    {"xor", "AB", "BCD", "ACD"},
        {"xor", "A", "ABC", "BC"},     {"xor", "null", "ABA", "AB"},   {"xor", "AB", "AB", ""},
        {"not", "ABA", "null", "AB"},  {"not", "ABAC", "B", "AC"},     {"not", "null", "A", "null"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + c.first + " " + c.second);
        ObjectList *first = list(c.first);
        ObjectList *second = std::string(c.op) == "unique" ? nullptr : list(c.second);
        ObjectList *result = nullptr;
        const std::string op = c.op;
        if (op == "or")
            result = ObjectListOr(first, second);
        else if (op == "and")
            result = ObjectListAnd(first, second);
        else if (op == "xor")
            result = ObjectListXor(first, second);
        else if (op == "not")
            result = ObjectListNot(first, second);
        else
            result = ObjectListUnique(first);
        EXPECT_EQ(labels(result), c.expected);
        // Every entry of the result holds a reference of its own.
        for (const Counted &obj : objects_) {
            // The counts are derived from the labels: for "or" of AAB and BC the joined text is
            // AABBCAABC, so A is held four times and must stand at 5, B at 4 and C at 3. The text
            // "null" does no harm here, as its small letters match no label.
            const std::string in = labels(first) + labels(second) + labels(result);
            const long held = std::count(in.begin(), in.end(), obj.label);
            EXPECT_EQ(obj.header.refCount, 1 + held) << obj.label;
        }
        ObjectListDelete(result);
        ObjectListDelete(second);
        ObjectListDelete(first);
    }
}

// Large lists (the instances a selection found, say): the same results, in
// linear time: each operation makes its membership tables once, a few
// allocations per entry (a table made afresh for every entry would be n
// tables).  At this size an operation that walked one list for every entry
// of the other would take minutes.
TEST_F(ObjectListTest, SetOperationsOnLargeListsStayQuick)
{
    const int32_t n = heavy_size(50000, 10000);
    std::vector<Counted> many(n);
    for (Counted &c : many)
        c = Counted{{OBJ_VARIABLE, nullptr, counted_delete, nullptr, counted_increase, 1}, 'x'};
    // first: every object, then the even ones again; second: every third one.
    ObjectList *first = ObjectListCreate(n + n / 2);
    for (int32_t i = 0; i < n; ++i)
        ObjectListSet(first, &many[i], i);
    for (int32_t i = 0; i < n / 2; ++i)
        ObjectListSet(first, &many[2 * i], n + i);
    // The sizes 50000 and 10000 fill this list exactly: 50000 / 3 + 1 is 16667, and the last entry
    // is object 3 * 16666 = 49998. A size divisible by three would leave one empty entry at the
    // end, and thirds would count it.
    ObjectList *second = ObjectListCreate(n / 3 + 1);
    for (int32_t i = 0; i * 3 < n; ++i)
        ObjectListSet(second, &many[3 * i], i);
    const int32_t thirds = ObjectListGetCount(second);

    // Read after the inputs are built, so that only the five operations count towards the bound:
    // at most eight allocations per object for each operation, or 2,000,000 in all for n = 50000.
    const uint64_t newsBefore = news_so_far();
    ObjectList *unique = ObjectListUnique(first);
    ObjectList *both = ObjectListAnd(first, second);
    ObjectList *either = ObjectListOr(second, first);
    ObjectList *notInSecond = ObjectListNot(first, second);
    ObjectList *oneOnly = ObjectListXor(first, second);
    EXPECT_LE(news_so_far() - newsBefore, 5 * 8 * uint64_t(n));

    // Turns an entry back into its position in many by pointer difference, so the entry must not
    // be empty and must come from that array.
    auto index_of = [&](ObjectList *l, int32_t at) { return static_cast<Counted *>(l->objects[at]) - many.data(); };
    ASSERT_EQ(ObjectListGetCount(unique), n);
    EXPECT_EQ(index_of(unique, n - 1), n - 1);
    ASSERT_EQ(ObjectListGetCount(both), thirds);
    EXPECT_EQ(index_of(both, 1), 3);
    ASSERT_EQ(ObjectListGetCount(either), n);
    // The second list comes first here, so its entries fill positions 0 to thirds - 1; the next
    // one is the first object of the other list that is no multiple of three, number 1.
    EXPECT_EQ(index_of(either, thirds), 1);
    ASSERT_EQ(ObjectListGetCount(notInSecond), n - thirds);
    EXPECT_EQ(index_of(notInSecond, 0), 1);
    // Everything in second is also in first, so the exclusive or leaves the same number as the
    // difference: 50000 - 16667 = 33333.
    EXPECT_EQ(ObjectListGetCount(oneOnly), n - thirds);
    // Object 6 is both even and a multiple of three, so it is in first twice and in second once.
    // The same property keeps it out of notInSecond and oneOnly, which gives 7.
    EXPECT_EQ(many[6].header.refCount, 1 + 2 + 1 + 1 + 1 + 1);  // first twice, second, unique, both, either

    for (ObjectList *l : {unique, both, either, notInSecond, oneOnly, second, first})
        ObjectListDelete(l);
    // These objects are not in the fixture, so TearDown does not see them. ASSERT stops at the
    // first wrong count instead of reporting thousands.
    for (const Counted &c : many)
        ASSERT_EQ(c.header.refCount, 1);
}

TEST_F(ObjectListTest, CreateGetAndSet)
{
    // A count of zero or less gives no list, not an empty one.
    EXPECT_EQ(ObjectListCreate(0), nullptr);
    EXPECT_EQ(ObjectListCreate(-2), nullptr);
    ObjectList *l = ObjectListCreate(3);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(ObjectListGetCount(l), 3);
    EXPECT_EQ(static_cast<void *>(l->objects), static_cast<void *>(l + 1));  // entries right behind the head
    EXPECT_EQ(labels(l), "---");
    EXPECT_EQ(ObjectListGetCount(nullptr), 0);

    EXPECT_TRUE(ObjectListSet(l, object('A'), 1));
    EXPECT_EQ(object('A')->header.refCount, 2);
    EXPECT_TRUE(ObjectListSet(l, object('B'), 1));  // the old entry's reference is given back
    EXPECT_EQ(object('A')->header.refCount, 1);
    EXPECT_EQ(object('B')->header.refCount, 2);

    // ObjectListGet hands out a reference that the caller must release: 3 is the test's own, the
    // list entry's and this one.
    void *got = ObjectListGet(l, 1);
    EXPECT_EQ(got, object('B'));
    EXPECT_EQ(object('B')->header.refCount, 3);
    releaseRef(got);
    // Indexes -1 and 3 lie outside the list, while 0 is valid but empty; the caller gets nullptr
    // either way.
    for (int32_t index : {-1, 3, 0})
        EXPECT_EQ(ObjectListGet(l, index), nullptr) << index;
    EXPECT_EQ(ObjectListGet(nullptr, 0), nullptr);

    // A refused set must not take a reference on the object; the count of A is checked for that
    // after both failures.
    EXPECT_FALSE(ObjectListSet(l, object('A'), 3));
    EXPECT_EQ(last_report(), (Reported{AO_OUT_OF_RANGE, "index 3, count 3"}));
    EXPECT_FALSE(ObjectListSet(nullptr, object('A'), 0));
    EXPECT_EQ(last_report(), (Reported{AO_WRONG_ARGUMENTS, "ObjectListSet"}));
    EXPECT_EQ(object('A')->header.refCount, 1);

    EXPECT_TRUE(ObjectListIn(l, object('B')));
    EXPECT_FALSE(ObjectListIn(l, object('A')));
    // The list still has two empty entries here, yet nullptr is not reported as found.
    EXPECT_FALSE(ObjectListIn(l, nullptr));
    EXPECT_FALSE(ObjectListIn(nullptr, object('B')));
    ObjectListDelete(l);
    ObjectListDelete(nullptr);
}

// TRUE means the object was already there. FALSE covers both an object just added and a call that
// could add nothing, so it is no proof of an insertion; the count of 4 shows that the null object
// was not stored.
TEST_F(ObjectListTest, InsertTellsOnlyWhetherTheObjectWasPresent)
{
    ObjectList *l = list("AB");
    EXPECT_TRUE(ObjectListInsert(l, object('A')));
    EXPECT_EQ(labels(l), "AB");
    EXPECT_FALSE(ObjectListInsert(l, object('C')));  // the inline entries move to a separate array
    EXPECT_FALSE(ObjectListInsert(l, object('D')));  // which then grows
    EXPECT_EQ(labels(l), "ABCD");
    EXPECT_NE(static_cast<void *>(l->objects), static_cast<void *>(l + 1));
    EXPECT_EQ(object('C')->header.refCount, 2);
    EXPECT_FALSE(ObjectListInsert(l, nullptr));
    EXPECT_FALSE(ObjectListInsert(nullptr, object('E')));
    EXPECT_EQ(ObjectListGetCount(l), 4);
    ObjectListDelete(l);
}

// Long lists grown by insertion answer from an index: quick at any count (a
// few allocations per entry, the entries grown about log2(n) times; at
// this size a walk of the list for each insertion would take minutes), and
// in step with entries replaced through ObjectListSet or emptied directly.
TEST_F(ObjectListTest, InsertIntoLongListsIsQuickAndSeesChangedEntries)
{
    const int32_t n = heavy_size(200000, 20000);
    std::vector<Counted> many(n);
    for (Counted &c : many)
        c = Counted{{OBJ_VARIABLE, nullptr, counted_delete, nullptr, counted_increase, 1}, 'x'};
    // A long list as created (entries behind the head).
    ObjectList *created = ObjectListCreate(40);
    for (int32_t i = 0; i < 40; ++i)
        ObjectListSet(created, &many[i], i);
    EXPECT_TRUE(ObjectListInsert(created, &many[39]));
    EXPECT_FALSE(ObjectListInsert(created, &many[40]));
    EXPECT_TRUE(ObjectListInsert(created, &many[40]));
    // Replacing entry 0 removes many[0] from the list, so inserting it again must append it: 40
    // entries plus many[40] and many[0] make 42.
    ASSERT_TRUE(ObjectListSet(created, &many[41], 0));
    EXPECT_FALSE(ObjectListInsert(created, &many[0]));
    EXPECT_EQ(ObjectListGetCount(created), 42);
    ObjectListDelete(created);

    ObjectList *l = list("A");
    const uint64_t newsBefore = news_so_far();
    // The entry array grows when it moves or its room changes; entries
    // behind the list's head are no array of their own.
    int32_t growths = 0;
    void **entries = l->objects;
    size_t room = 0;
    for (Counted &c : many) {
        ASSERT_FALSE(ObjectListInsert(l, &c));
        // Has to come before malloc_usable_size, which accepts only pointers that malloc returned;
        // entries behind the head lie inside the list's own block.
        if (l->objects == reinterpret_cast<void **>(l + 1))
            continue;
        // The room is compared as well as the address, because a reallocation may enlarge the
        // block without moving it.
        if (l->objects != entries || malloc_usable_size(l->objects) != room) {
            ++growths;
            entries = l->objects;
            room = malloc_usable_size(l->objects);
        }
    }
    for (int32_t i = 0; i < n; i += 1000)
        ASSERT_TRUE(ObjectListInsert(l, &many[i]));
    EXPECT_LE(news_so_far() - newsBefore, 8 * uint64_t(n));
    // With doubling, 18 steps reach 262144 entries, enough for n = 200000; the other two allow for
    // the first moves.
    EXPECT_LE(growths, 2 + 18);  // about log2(n)
    ASSERT_EQ(ObjectListGetCount(l), n + 1);
    EXPECT_EQ(l->objects[n], &many[n - 1]);

    // Entry 1 (many[0]) becomes B; entry 3 (many[2]) is emptied in place.
    ASSERT_TRUE(ObjectListSet(l, object('B'), 1));
    // Clearing the entry directly does not release the list's reference, so the test takes that
    // over and gives it back below. The count of many[2] goes from 2 to 3 with the new insertion,
    // to 2 with releaseRef and to 1 when the list is deleted.
    void *emptied = l->objects[3];
    l->objects[3] = nullptr;
    EXPECT_TRUE(ObjectListInsert(l, object('B')));
    EXPECT_FALSE(ObjectListInsert(l, &many[0]));
    EXPECT_FALSE(ObjectListInsert(l, emptied));
    EXPECT_TRUE(ObjectListInsert(l, &many[1]));
    // Only many[0] and the emptied object were added to the n + 1 entries. Both go to the end; the
    // empty entry 3 is not filled again.
    EXPECT_EQ(ObjectListGetCount(l), n + 3);
    EXPECT_EQ(l->objects[n + 1], &many[0]);
    EXPECT_EQ(l->objects[n + 2], emptied);
    releaseRef(emptied);
    ObjectListDelete(l);
    for (const Counted &c : many)
        ASSERT_EQ(c.header.refCount, 1);
}

// Writes through the kernel's trace, so that its line lands in the captured text between those of
// ObjectListPrint.
ivbool print_label(void *object)
{
    IVREL_Debug("object %c\n", 0, static_cast<Counted *>(object)->label);
    return TRUE;
}

TEST_F(ObjectListTest, PrintTracesTheCountAndEveryEntry)
{
    // The fixture's objects have no print callback, so this one is needed for the third outcome: A
    // has no function, '-' is an empty entry and P prints itself.
    Counted printable{{OBJ_VARIABLE, nullptr, counted_delete, print_label, counted_increase, 1}, 'P'};
    ObjectList *l = list("A-");
    ObjectListInsert(l, &printable);
    EXPECT_EQ(trace_text([&] { ObjectListPrint(l); }),
              "Number of objects in list: 3\nNo print function.\nNo object defined\nobject P\n");
    EXPECT_EQ(trace_text([] { ObjectListPrint(nullptr); }), "Object list is not defined !\n");
    ObjectListDelete(l);
    EXPECT_EQ(printable.header.refCount, 1);
}

TEST_F(ObjectListTest, CloneKeepsOrderAndTakesReferences)
{
    ObjectList *l = list("BA-B");
    ObjectList *clone = ObjectListClone(l);
    EXPECT_EQ(labels(clone), "BA-B");
    // One reference of the test, two from the list and two from the clone: a clone keeps
    // duplicates and empty entries, and each entry holds its own reference.
    EXPECT_EQ(object('B')->header.refCount, 5);
    ObjectListDelete(clone);
    ObjectListDelete(l);
    EXPECT_EQ(ObjectListClone(nullptr), nullptr);
}

// The sort: application elements first (by name here: the elements have no
// levels or references), instances by element and then id, empty entries last.
TEST_F(ObjectListTest, SortOrdersElementsThenOtherKindsThenEmptyEntries)
{
    ApplElem *beta = AE_Create("beta", nullptr);
    ApplElem *alpha = AE_Create("alpha", nullptr);
    InstElem *i5 = IE_Create(beta);
    InstElem *i1 = IE_Create(beta);
    InstElem *a9 = IE_Create(alpha);
    IE_SetId(i5, T_LONGLONG{5, 0});
    IE_SetId(i1, T_LONGLONG{1, 0});
    IE_SetId(a9, T_LONGLONG{9, 0});
    Collection *col = COL_Create("c");  // type 1008, before the 1014 instances

    std::vector<void *> input = {i5, nullptr, beta, object('A'), i1, col, a9, alpha};
    // Instance a9 has the highest id but comes first among the instances, because its element
    // alpha sorts before beta; the id decides only between i1 and i5.
    std::vector<void *> ascending = {alpha, beta, col, a9, i1, i5, object('A'), nullptr};
    ObjectList *l = ObjectListCreate(static_cast<int32_t>(input.size()));
    for (size_t i = 0; i < input.size(); ++i)
        ObjectListSet(l, input[i], static_cast<int32_t>(i));

    ObjectListSort(l, FALSE);
    EXPECT_EQ(std::vector<void *>(l->objects, l->objects + l->count), ascending);
    // Descending is the exact reverse, empty entries included, so nullptr now comes first.
    ObjectListSort(l, TRUE);
    std::reverse(ascending.begin(), ascending.end());
    EXPECT_EQ(std::vector<void *>(l->objects, l->objects + l->count), ascending);

    ObjectListDelete(l);
    // Gives back the references from the create calls. Object A is left out, since its one
    // remaining reference belongs to the fixture.
    for (void *o : std::vector<void *>{i5, i1, a9, alpha, beta, col})
        releaseRef(o);
}

TEST_F(ObjectListTest, SortOfTheSmallExampleAndOfWrappingIds)
{
    ApplElem *element = AE_Create("e", nullptr);
    InstElem *instance = IE_Create(element);
    // Entry 1 stays empty, so the sort has to move a gap from the middle to the end.
    ObjectList *l = ObjectListCreate(3);
    ObjectListSet(l, instance, 0);
    ObjectListSet(l, element, 2);
    ObjectListSort(l, FALSE);
    EXPECT_EQ(l->objects[0], element);
    EXPECT_EQ(l->objects[1], instance);
    EXPECT_EQ(l->objects[2], nullptr);
    ObjectListDelete(l);
    releaseRef(instance);

    // Id differences taken as signed 32-bit numbers are no consistent order
    // over the whole range; the sort must still keep every entry.
    std::mt19937 random(7);
    const int32_t n = 300;
    ObjectList *many = ObjectListCreate(n);
    for (int32_t i = 0; i < n; ++i) {
        InstElem *ie = IE_Create(element);
        // An example of such a circle: for ids 0, 1610612736 and 3221225472 the signed differences
        // put the first before the second and the second before the third, but the third before
        // the first.
        IE_SetId(ie, T_LONGLONG{static_cast<uint32_t>(random()), 0});
        ObjectListSet(many, ie, i);
        // The list's reference keeps the instance alive from here on.
        releaseRef(ie);
    }
    std::vector<void *> before(many->objects, many->objects + n);
    ObjectListSort(many, FALSE);
    std::vector<void *> after(many->objects, many->objects + n);
    // Both copies are sorted by address, so the comparison ignores the order the list sort chose
    // and fails only if an entry was lost, doubled or changed.
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after);
    ObjectListDelete(many);
    releaseRef(element);
}

// The element order reads levels and references through the kinds of the
// application model: a lower level first; at equal level an element that
// refers to the other by a non-virtual reference after it; then the names.
struct FakeAttribute {
    ObjectHeader header{OBJ_APPLATTR, nullptr, nullptr, nullptr, nullptr, 1};
    bool isVirtual = false;
};
struct FakeReference {
    ObjectHeader header{OBJ_APPLREF, nullptr, nullptr, nullptr, nullptr, 1};
    FakeAttribute *attribute = nullptr;
    ApplElem *target = nullptr;
};
// Two pairs that differ in one point: a refers to b through a plain attribute, c to d through a
// virtual one. Only the first reference may change the order.
struct ModelOfTheOrder {
    ApplElem *root = nullptr, *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    FakeAttribute plain{.isVirtual = false};
    FakeAttribute virtualOne{.isVirtual = true};
    FakeReference aToB{.attribute = &plain};
    FakeReference cToD{.attribute = &virtualOne};
};
// The replaced operations are lambdas without captures, so they reach the model through this
// pointer. It refers to a local of the test and must be set before the sort calls them.
ModelOfTheOrder *g_model = nullptr;

TEST_F(ObjectListTest, SortReadsLevelsAndReferencesOfTheModelKinds)
{
    ModelOfTheOrder model;
    model.root = AE_Create("zroot", nullptr);  // level 0, the others 1
    model.a = AE_Create("a", nullptr);         // refers to b
    model.b = AE_Create("b", nullptr);
    model.c = AE_Create("c", nullptr);  // refers to d, virtually
    model.d = AE_Create("d", nullptr);
    model.aToB.target = model.b;
    model.cToD.target = model.d;
    g_model = &model;

    // Starts from a copy of the registered operations, so that only the level and the references
    // differ from the real kind.
    ivrel::KindOps elements = *ivrel::kind_ops(OBJ_APPLELEM);
    elements.level = [](void *element) noexcept { return element == g_model->root ? 0 : 1; };
    elements.references = [](void *element) noexcept -> ObjectList * {
        FakeReference *reference = element == g_model->a   ? &g_model->aToB
                                   : element == g_model->c ? &g_model->cToD
                                                           : nullptr;
        ObjectList *list = reference ? ObjectListCreate(1) : nullptr;
        // The entry is written directly and not through ObjectListSet, so no reference is added
        // for it.
        if (list)
            list->objects[0] = reference;
        return list;
    };
    kindtest::ScopedKind withLevels(elements);
    kindtest::ScopedKind references(ivrel::KindOps{
        .type = OBJ_APPLREF,
        .attribute = [](void *reference) noexcept -> void * {
            return static_cast<FakeReference *>(reference)->attribute;
        },
        .target = [](void *reference) noexcept -> void * {
            // Unlike the attribute, the target is returned with a reference of its own for the
            // caller to release; the counts checked at the end of the test would show one that was
            // kept.
            ApplElem *target = static_cast<FakeReference *>(reference)->target;
            increaseRef(target);
            return target;
        },
    });
    kindtest::ScopedKind attributes(ivrel::KindOps{
        .type = OBJ_APPLATTR,
        .is_virtual = [](void *attribute) noexcept { return static_cast<FakeAttribute *>(attribute)->isVirtual; },
    });

    const std::vector<void *> input = {model.d, model.a, model.c, model.root, model.b};
    // The level puts root first although "zroot" is the last name. Then b precedes a, against
    // their names, because a refers to b; c and d stay in name order, as a virtual reference does
    // not count.
    const std::vector<void *> ascending = {model.root, model.b, model.a, model.c, model.d};
    ObjectList *l = ObjectListCreate(static_cast<int32_t>(input.size()));
    for (size_t i = 0; i < input.size(); ++i)
        ObjectListSet(l, input[i], static_cast<int32_t>(i));
    ObjectListSort(l, FALSE);
    EXPECT_EQ(std::vector<void *>(l->objects, l->objects + l->count), ascending);
    ObjectListDelete(l);
    for (ApplElem *element : {model.root, model.a, model.b, model.c, model.d}) {
        // Read before the release: 1 is the reference from AE_Create, so the list and the sort
        // have given back all of theirs.
        EXPECT_EQ(reinterpret_cast<ObjectHeader *>(element)->refCount, 1);
        releaseRef(element);
    }
}

}  // namespace

}  // namespace object_list_test
