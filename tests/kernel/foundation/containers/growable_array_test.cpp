#include "foundation/containers/growable_array_work.h"
#include "ivrel_growable_array.h"
#include "ivrel_error.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace growable_array_test {

namespace {

using namespace ivtest;

// Elements are ints copied into the array (mode 6), so the array owns them.
int value_of(void *element) { return *static_cast<int *>(element); }

int32_t compare_ints(void *a, void *b)
{
    int x = value_of(a), y = value_of(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

int32_t key_compare(void *element, void *key, void *extra)
{
    if (extra)
        ++*static_cast<int *>(extra);  // counts the calls
    return compare_ints(element, key);
}

int32_t search_compare(void *key, void *item) { return compare_ints(key, item); }

struct ArrayDeleter {
    void operator()(Arr *a) const { ArrDestroy(a); }
};
using ArrayPtr = std::unique_ptr<Arr, ArrayDeleter>;

ArrayPtr make_array(const std::vector<int> &values, bool withCompare = true)
{
    ArrayPtr a(ArrCreate(sizeof(int)));
    if (withCompare)
        ArrSet(a.get(), ARR_OPT_COMPARE, reinterpret_cast<intptr_t>(&compare_ints));
    for (int v : values)
        ArrAppend(a.get(), &v, ARR_MODE_COPY);
    return a;
}

std::vector<int> contents(Arr *a)
{
    std::vector<int> out;
    for (int32_t i = 0; i < a->count; ++i)
        out.push_back(value_of(a->items[i]));
    return out;
}

std::vector<int> range(int from, int to)
{
    std::vector<int> v;
    for (int i = from; i <= to; ++i)
        v.push_back(i);
    return v;
}

bool sorted_mark(Arr *a) { return ArrGet(a, ARR_OPT_SORTED) != 0; }
int32_t cursor(Arr *a) { return int32_t(ArrGet(a, ARR_OPT_CURSOR)); }
int current(Arr *a) { return value_of(reinterpret_cast<void *>(ArrGet(a, ARR_OPT_CURRENT))); }

TEST(GrowableArray, NewArrayAndOptions)
{
    ArrayPtr a(ArrCreate(sizeof(int)));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ArrGet(a.get(), ARR_OPT_SORTED), -1);
    EXPECT_EQ(ArrGet(a.get(), ARR_OPT_COUNT), 0);
    EXPECT_EQ(ArrGet(a.get(), ARR_OPT_CURSORMODE), ARR_BOUNDED);
    EXPECT_EQ(ArrGet(a.get(), ARR_OPT_CURRENT), 0);
    EXPECT_EQ(ArrGet(a.get(), ARR_OPT_CURRENTSLOT), 0);
    EXPECT_EQ(a->blockSize, 32u);
    EXPECT_EQ(ArrMoveToTop(a.get()), nullptr);

    EXPECT_EQ(ArrSet(a.get(), ARR_OPT_USERBYTE, 0x1ff), a.get());
    EXPECT_EQ(ArrGet(a.get(), ARR_OPT_USERBYTE), -1);  // low byte, sign-extended
    ArrSet(a.get(), ARR_OPT_USERBYTE, 0x17f);
    EXPECT_EQ(ArrGet(a.get(), ARR_OPT_USERBYTE), 127);

    ArrSet(a.get(), ARR_OPT_CURSORMODE, ARR_WRAP);
    EXPECT_EQ(ArrGet(a.get(), ARR_OPT_CURSORMODE), ARR_WRAP);
    ArrSet(a.get(), ARR_OPT_CURSORMODE, 21);
    EXPECT_EQ(ArrGet(a.get(), ARR_OPT_CURSORMODE), ARR_BOUNDED);

    ArrSet(a.get(), ARR_OPT_SORTED, 0);
    EXPECT_EQ(ArrGet(a.get(), ARR_OPT_SORTED), 0);
    // Unknown options change nothing and still answer the array / 0.
    EXPECT_EQ(ArrSet(a.get(), 99, 5), a.get());
    EXPECT_EQ(ArrGet(a.get(), 99), 0);
}

TEST(GrowableArray, MissingArrayOrArgumentsAnswerNothing)
{
    EXPECT_EQ(ArrSet(nullptr, ARR_OPT_BLOCKSIZE, 4), nullptr);
    EXPECT_EQ(ArrGet(nullptr, ARR_OPT_COUNT), 0);
    int v = 1;
    EXPECT_EQ(ArrAppend(nullptr, &v, ARR_MODE_COPY), nullptr);
    EXPECT_EQ(ArrInsert(nullptr, &v, ARR_MODE_COPY), nullptr);
    EXPECT_EQ(ArrMoveAbsolute(nullptr, 0), nullptr);
    EXPECT_EQ(ArrMoveRelative(nullptr, 1), nullptr);
    EXPECT_EQ(ArrMoveToTop(nullptr), nullptr);
    EXPECT_EQ(ArrMoveToBottom(nullptr), nullptr);
    EXPECT_EQ(ArrFind(nullptr, &v, key_compare, nullptr), nullptr);
    EXPECT_EQ(ArrFindRecursive(nullptr, &v, nullptr), nullptr);
    EXPECT_EQ(ArrSearch(nullptr, &v, search_compare), nullptr);
    EXPECT_EQ(ArrRestore(nullptr, ARR_MODE_BYREF), nullptr);
    int32_t n = 7;
    EXPECT_EQ(ArrGetPatternList(nullptr, nullptr, nullptr, nullptr, &n), nullptr);
    EXPECT_EQ(n, 0);
    ArrDelete(nullptr);
    ArrRemove(nullptr);
    ArrSort(nullptr);
    ArrDestroy(nullptr);
    EXPECT_EQ(ArrLoop(nullptr, nullptr, nullptr, 0, 0), nullptr);

    // An array with elements but missing callbacks.
    ArrayPtr a = make_array({3, 1, 2}, false);
    EXPECT_EQ(ArrSearch(a.get(), &v, nullptr), nullptr);
    EXPECT_EQ(ArrGetPatternList(a.get(), nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(BinSearch(&v, nullptr, 3, search_compare), -1);
    EXPECT_EQ(BinSearch(&v, a->items, 3, nullptr), -1);

    // A callback the routine needs and lacks is reported with its name;
    // nothing goes to the program's standard error.
    struct Case {
        const char *routine;
        void (*call)(Arr *);
    };
    const Case cases[] = {
        {"ArrLoop", [](Arr *x) { EXPECT_EQ(ArrLoop(x, nullptr, nullptr, 0, 0), nullptr); }},
        {"ArrFind",
         [](Arr *x) {
             int k = 1;
             EXPECT_EQ(ArrFind(x, &k, nullptr, nullptr), nullptr);
         }},
        {"ArrFindRecursive",
         [](Arr *x) {
             int k = 1;
             EXPECT_EQ(ArrFindRecursive(x, &k, nullptr), nullptr);
         }},
        {"ArrSort", [](Arr *x) { ArrSort(x); }},
        {"ArrPrint", [](Arr *x) { ArrPrint(x); }},
        {"ArrPrint", [](Arr *) { ArrPrint(nullptr); }},
    };
    for (const Case &c : cases) {
        ERR_Reset();
        EXPECT_EQ(stderr_of([&] { c.call(a.get()); }), "") << c.routine;
        EXPECT_EQ(last_report(), (Reported{AO_WRONG_ARGUMENTS, c.routine}));
    }
    // The sort without a compare changed nothing.
    EXPECT_EQ(contents(a.get()), (std::vector<int>{3, 1, 2}));
    EXPECT_FALSE(sorted_mark(a.get()));
}

TEST(GrowableArray, GrowsByBlocks)
{
    ArrayPtr a = make_array({});
    int v = 0;
    ArrAppend(a.get(), &v, ARR_MODE_COPY);
    EXPECT_EQ(a->capacity, 32u);
    for (v = 1; v < 32; ++v)
        ArrAppend(a.get(), &v, ARR_MODE_COPY);
    EXPECT_EQ(a->capacity, 32u);
    ArrAppend(a.get(), &v, ARR_MODE_COPY);
    EXPECT_EQ(a->capacity, 64u);
    EXPECT_EQ(contents(a.get()), range(0, 32));

    // Insertion grows the same way, with a block size set per array; a block
    // size of 0 still makes room.
    for (uint32_t block : {5u, 0u}) {
        ArrayPtr b = make_array({});
        ArrSet(b.get(), ARR_OPT_BLOCKSIZE, block);
        for (int i = 0; i < 7; ++i)
            ArrInsert(b.get(), &i, ARR_MODE_COPY);
        EXPECT_EQ(b->capacity, block ? 10u : 8u);  // 5, 10; or 1, 2, 4, 8
        EXPECT_EQ(contents(b.get()), (std::vector<int>{6, 5, 4, 3, 2, 1, 0}));
    }
}

// Past the first blocks the slots grow by as many as they hold, so that
// appending or inserting n elements grows them about log2(n) times and
// copies fewer than 2n slots, at any block size; a larger block size is the
// least step.
TEST(GrowableArray, AdditionsGrowTheSlotsGeometrically)
{
    constexpr int32_t n = 200000;
    struct Case {
        const char *what;
        uint32_t block;
        bool insert;
        uint32_t maxGrowths;
    };
    const Case cases[] = {
        {"append, block 32", 32, false, 14},  // 32, 64, ... 262144
        {"append, block 0", 0, false, 19},
        {"append, block 1", 1, false, 19},
        {"append, block 65536", 65536, false, 3},  // 65536, 131072, 262144
        {"insert at the end, block 32", 32, true, 14},
    };
    for (const Case &c : cases) {
        ArrayPtr a(ArrCreate(sizeof(int)));
        ArrSet(a.get(), ARR_OPT_BLOCKSIZE, c.block);
        uint32_t growths = 0;
        uint32_t capacity = 0;
        const uint64_t movedBefore = ivrel::arr_slots_moved();
        for (int32_t i = 0; i < n; ++i) {
            if (c.insert) {
                a->cursor = a->count;  // behind the last: nothing to shift
                ASSERT_NE(ArrInsert(a.get(), &i, ARR_MODE_COPY), nullptr) << c.what;
            } else {
                ASSERT_NE(ArrAppend(a.get(), &i, ARR_MODE_COPY), nullptr) << c.what;
            }
            if (a->capacity != capacity) {
                ++growths;
                // Never less than one block more.
                ASSERT_GE(a->capacity, capacity + std::max<uint32_t>(c.block, 1)) << c.what;
                capacity = a->capacity;
            }
        }
        const uint64_t moved = ivrel::arr_slots_moved() - movedBefore;
        EXPECT_LE(growths, c.maxGrowths) << c.what;
        EXPECT_LT(moved, 2u * uint64_t(n)) << c.what;
        ASSERT_EQ(a->count, n) << c.what;
        EXPECT_EQ(value_of(a->items[n - 1]), n - 1) << c.what;
    }
}

TEST(GrowableArray, SlotsThatCannotGrowLeaveTheArrayUnchanged)
{
    ArrayPtr a = make_array({});
    ArrSet(a.get(), ARR_OPT_BLOCKSIZE, 1);
    int v = 1;
    ArrAppend(a.get(), &v, ARR_MODE_COPY);
    ASSERT_EQ(a->capacity, 1u);
    ArrSet(a.get(), ARR_OPT_BLOCKSIZE, intptr_t(UINT32_MAX));  // more slots than a count can hold

    ERR_Reset();
    int w = 2;
    // At debug level 0 the failure is only reported: nothing reaches the
    // program's standard error (where the trace goes without a file).
    EXPECT_EQ(stderr_of([&] { EXPECT_EQ(ArrAppend(a.get(), &w, ARR_MODE_COPY), nullptr); }), "");
    EXPECT_EQ(last_report(), (Reported{AO_NO_MEMORY, "ArrAppend"}));
    {
        TraceCapture trace;
        DebugLevel level(1);
        EXPECT_EQ(ArrAppend(a.get(), &w, ARR_MODE_COPY), nullptr);  // the copy is freed (leak check)
        // From level 1 the failed growth is traced with the slot width and
        // the wanted slots.
        EXPECT_EQ(trace.calls(), std::vector<std::string>{"ArrAppend: 0 CALLOC(8, 4294967296) error: 12\n"});
    }
    EXPECT_EQ(ERR_GetLast(), AO_NO_MEMORY);
    EXPECT_EQ(ArrAppend(a.get(), &w, ARR_MODE_BYREF), nullptr);  // the caller's pointer is left alone
    for (const int32_t mode : {ARR_MODE_COPY, ARR_MODE_BYREF}) {
        ERR_Reset();
        EXPECT_EQ(stderr_of([&] { EXPECT_EQ(ArrInsert(a.get(), &w, mode), nullptr); }), "") << mode;
        EXPECT_EQ(last_report(), (Reported{AO_NO_MEMORY, "ArrInsert"})) << mode;
    }
    EXPECT_EQ(contents(a.get()), std::vector<int>{1});
    EXPECT_EQ(a->capacity, 1u);
    EXPECT_EQ(cursor(a.get()), 0);
}

ivbool owner_keeps(void *) { return 1; }

TEST(GrowableArray, ElementStorageAndCursorOfAdditions)
{
    ArrayPtr a(ArrCreate(sizeof(int)));
    ArrSet(a.get(), ARR_OPT_ITEMDELETE, reinterpret_cast<intptr_t>(&owner_keeps));
    int x = 10, y = 20, z = 30;

    void *copy = ArrAppend(a.get(), &x, ARR_MODE_COPY);
    EXPECT_NE(copy, &x);
    x = 11;
    EXPECT_EQ(value_of(copy), 10);
    EXPECT_EQ(ArrAppend(a.get(), &y, ARR_MODE_BYREF), &y);
    EXPECT_EQ(ArrAppend(a.get(), &y, 0), &y);  // any other mode stores the pointer
    void *fresh = ArrAppend(a.get(), nullptr, ARR_MODE_BYREF);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(value_of(fresh), 0);
    EXPECT_EQ(cursor(a.get()), 3);

    // Insert copies unless given a pointer with mode 14, and stays on the new element.
    ArrMoveAbsolute(a.get(), 1);
    EXPECT_EQ(ArrInsert(a.get(), &z, ARR_MODE_BYREF), &z);
    void *inserted = ArrInsert(a.get(), &z, 0);
    EXPECT_NE(inserted, &z);
    EXPECT_EQ(value_of(inserted), 30);
    EXPECT_EQ(cursor(a.get()), 1);
    EXPECT_EQ(contents(a.get()), (std::vector<int>{10, 30, 30, 20, 20, 0}));
    EXPECT_EQ(a->items[2], &z);

    // The elements the array made are its own; free them, since the item
    // delete leaves everything to the owner.
    std::free(copy);
    std::free(fresh);
    std::free(inserted);
}

TEST(GrowableArray, SortedMarkAfterAdditions)
{
    enum Op { Append, InsertAtCursor };
    struct Case {
        std::vector<int> start;
        int32_t at;
        Op op;
        int value;
        bool compare;
        bool sorted;
    };
    const Case cases[] = {
        {{}, 0, Append, 5, true, true},
        {{1, 3}, 0, Append, 4, true, true},
        {{1, 3}, 0, Append, 3, true, false},  // equal to the last
        {{1, 3}, 0, Append, 2, true, false},
        {{1, 3}, 0, Append, 4, false, false},  // no compare: append clears
        {{1, 3}, 0, InsertAtCursor, 0, true, true},
        {{1, 3}, 0, InsertAtCursor, 1, true, false},
        {{1, 3, 5}, 1, InsertAtCursor, 2, true, true},
        {{1, 3, 5}, 1, InsertAtCursor, 3, true, false},
        {{1, 3, 5}, 1, InsertAtCursor, 1, true, false},
        {{1, 3, 5}, 2, InsertAtCursor, 4, true, true},
        {{1, 3, 5}, 2, InsertAtCursor, 9, false, true},  // no compare: insert keeps
    };
    for (const Case &c : cases) {
        ArrayPtr a = make_array(c.start, c.compare);
        ArrSet(a.get(), ARR_OPT_SORTED, 1);
        ArrMoveAbsolute(a.get(), c.at);
        int v = c.value;
        if (c.op == Append)
            ArrAppend(a.get(), &v, ARR_MODE_COPY);
        else
            ArrInsert(a.get(), &v, ARR_MODE_COPY);
        EXPECT_EQ(sorted_mark(a.get()), c.sorted) << "value " << c.value << " at " << c.at << " op " << c.op;
    }

    // A mark once lost is not regained by a fitting addition, and a new
    // compare callback clears it on a non-empty array only.
    ArrayPtr a = make_array({2, 1, 3});
    EXPECT_FALSE(sorted_mark(a.get()));
    ArrayPtr b = make_array({}, false);
    ArrSet(b.get(), ARR_OPT_COMPARE, reinterpret_cast<intptr_t>(&compare_ints));
    EXPECT_TRUE(sorted_mark(b.get()));
    int v = 1;
    ArrAppend(b.get(), &v, ARR_MODE_COPY);
    ArrSet(b.get(), ARR_OPT_COMPARE, reinterpret_cast<intptr_t>(&compare_ints));
    EXPECT_FALSE(sorted_mark(b.get()));
}

int g_runCompares = 0;
int32_t counted_compare(void *a, void *b)
{
    ++g_runCompares;
    return compare_ints(a, b);
}
int32_t other_compare(void *a, void *b) { return compare_ints(a, b); }

// A run appended at once ends as the same elements appended one by one:
// slots, cursor, sorted mark and room kept within the capacity, with free
// front slots, borrowed slots and growth on the way; the compares of a
// sorted array are skipped only when the run is vouched for under the
// array's own compare.
TEST(GrowableArray, RunAppendedAtOnceIsTheAppendsOneByOne)
{
    enum Vouch { None, Own, Other };
    struct Case {
        const char *name;
        std::vector<int> start;
        int dropFront;  // elements taken from the front before the run
        bool borrowed;  // the array starts in 4 slots of its maker's
        std::vector<int> run;
        Vouch vouch;
        bool sorted;         // the mark afterwards
        bool comparesAsked;  // the run asked the compare
    };
    const Case cases[] = {
        {"into an empty array", {}, 0, false, {1, 2, 3}, None, true, true},
        {"ascending after the last", {1, 3}, 0, false, {4, 5}, None, true, true},
        {"one below the last", {1, 3}, 0, false, {4, 2, 6}, None, false, true},
        {"vouched ascending", {1, 3}, 0, false, {4, 5, 6}, Own, true, false},
        {"vouched under another compare", {1, 3}, 0, false, {4, 5}, Other, true, true},
        {"growing past its slots", range(1, 30), 0, false, range(31, 80), Own, true, false},
        {"front slots given back", range(1, 40), 30, false, range(41, 70), None, true, true},
        {"borrowed slots left", {1, 2}, 0, true, {3, 4, 5, 6, 7}, None, true, true},
        {"borrowed slots fitting", {1}, 0, true, {2, 3}, Own, true, false},
        {"an empty run", {1, 3}, 0, false, {}, None, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        struct Made {
            Arr record{};
            void *slots[4] = {};
            Arr *array = nullptr;
        };
        auto make = [&](Made &m) {
            if (c.borrowed) {
                ivrel::arr_make_in(&m.record, sizeof(int), m.slots, 4);
                m.array = &m.record;
            } else {
                m.array = ArrCreate(sizeof(int));
            }
            ArrSet(m.array, ARR_OPT_COMPARE, reinterpret_cast<intptr_t>(&counted_compare));
            for (int v : c.start)
                ArrAppend(m.array, &v, ARR_MODE_COPY);
            ArrSet(m.array, ARR_OPT_SORTED, 1);
            for (int i = 0; i < c.dropFront; ++i) {
                ArrMoveAbsolute(m.array, 0);
                ArrDelete(m.array);
            }
        };
        auto owned = [](const std::vector<int> &values) {
            std::vector<void *> out;
            for (int v : values) {
                int *p = static_cast<int *>(std::malloc(sizeof(int)));
                *p = v;
                out.push_back(p);
            }
            return out;
        };
        Made together, single;
        make(together);
        make(single);
        const std::vector<void *> first = owned(c.run), second = owned(c.run);
        g_runCompares = 0;
        const ArrCompareFunc vouched = c.vouch == Own ? &counted_compare : c.vouch == Other ? &other_compare : nullptr;
        EXPECT_TRUE(ivrel::arr_append_run(together.array, first.data(), static_cast<int32_t>(first.size()), vouched));
        EXPECT_EQ(g_runCompares > 0, c.comparesAsked);
        for (void *element : second)
            ArrAppend(single.array, element, ARR_MODE_BYREF);
        EXPECT_EQ(contents(together.array), contents(single.array));
        EXPECT_EQ(cursor(together.array), cursor(single.array));
        EXPECT_EQ(sorted_mark(together.array), c.sorted);
        EXPECT_EQ(sorted_mark(single.array), c.sorted);
        EXPECT_LE(together.array->front + uint64_t(together.array->count), together.array->capacity);
        ArrDestroy(together.array);
        ArrDestroy(single.array);
    }
    EXPECT_FALSE(ivrel::arr_append_run(nullptr, nullptr, 1, nullptr));
}

std::vector<int> g_disposed;
ivbool record_and_free(void *element)
{
    g_disposed.push_back(value_of(element));
    return 0;  // the array frees it (a leak shows under the sanitizer)
}
ivbool record_and_keep(void *element)
{
    g_disposed.push_back(value_of(element));
    return 1;
}

TEST(GrowableArray, DeleteAndRemoveKeepTheCursorInside)
{
    struct Case {
        int32_t at;
        std::vector<int> left;
        int32_t cursor;
    };
    const Case cases[] = {
        {2, {1, 2}, 1},  // the last: cursor steps back
        {0, {2, 3}, 0},  // the first: cursor stays on the former second
        {1, {1, 3}, 1},  // the middle: cursor names the following element
    };
    for (const Case &c : cases) {
        ArrayPtr a = make_array({1, 2, 3});
        ArrSet(a.get(), ARR_OPT_ITEMDELETE, reinterpret_cast<intptr_t>(&record_and_free));
        g_disposed.clear();
        ArrMoveAbsolute(a.get(), c.at);
        ArrDelete(a.get());
        EXPECT_EQ(contents(a.get()), c.left);
        EXPECT_EQ(cursor(a.get()), c.cursor);
        EXPECT_EQ(g_disposed, std::vector<int>{c.at + 1});
    }

    // Remove takes the element out without disposing of it.
    ArrayPtr a = make_array({1, 2});
    ArrSet(a.get(), ARR_OPT_ITEMDELETE, reinterpret_cast<intptr_t>(&record_and_free));
    g_disposed.clear();
    ArrMoveToBottom(a.get());
    void *taken = reinterpret_cast<void *>(ArrGet(a.get(), ARR_OPT_CURRENT));
    ArrRemove(a.get());
    EXPECT_TRUE(g_disposed.empty());
    EXPECT_EQ(contents(a.get()), std::vector<int>{1});
    std::free(taken);
    ArrDelete(a.get());
    EXPECT_EQ(ArrGet(a.get(), ARR_OPT_COUNT), 0);
    EXPECT_EQ(cursor(a.get()), 0);
    ArrDelete(a.get());  // empty: nothing happens
    ArrRemove(a.get());
    EXPECT_EQ(g_disposed, std::vector<int>{1});
}

// Elements taken out near the front leave their slots before the start of
// the slots, which later growth gives back; a random mix of additions and
// deletions anywhere keeps the order and the cursor of a plain vector, and
// every element is freed once (leak check).
TEST(GrowableArray, DeletionsAtEitherEndKeepOrderAndCursor)
{
    for (uint32_t block : {1u, 4u, 32u}) {
        ArrayPtr a = make_array({});
        ArrSet(a.get(), ARR_OPT_BLOCKSIZE, block);
        std::vector<int> model;
        int32_t at = 0;
        std::mt19937 gen(block);
        for (int step = 0; step < 4000; ++step) {
            const int32_t size = int32_t(model.size());
            const unsigned op = gen() % 6;
            if (op == 0 || op == 1 || size < 3) {
                ArrAppend(a.get(), &step, ARR_MODE_COPY);
                model.push_back(step);
                at = size;
            } else if (op == 2) {
                ArrInsert(a.get(), &step, ARR_MODE_COPY);
                at = std::clamp(at, 0, size);
                model.insert(model.begin() + at, step);
            } else {
                // Mostly the first element, else any.
                at = op == 5 ? int32_t(gen() % size) : 0;
                ArrMoveAbsolute(a.get(), at);
                ArrDelete(a.get());
                model.erase(model.begin() + at);
                if (at == size - 1 && size - 1 >= 1)
                    --at;
            }
            ASSERT_EQ(contents(a.get()), model) << "block " << block << " step " << step;
            ASSERT_EQ(cursor(a.get()), at) << "block " << block << " step " << step;
            ASSERT_LE(a->front + uint64_t(a->count), a->capacity);
        }
    }
}

Arr *g_dying = nullptr;
std::vector<bool> g_reentry_answers;
ivbool reenter_while_dying(void *element)
{
    g_disposed.push_back(value_of(element));
    g_reentry_answers.push_back(ArrMoveToTop(g_dying) == nullptr && ArrMoveAbsolute(g_dying, 1) == nullptr);
    ArrDelete(g_dying);
    ArrRemove(g_dying);
    return 0;
}

TEST(GrowableArray, DestroyDisposesEveryElementOnce)
{
    int kept[] = {7, 8};
    Arr *a = ArrCreate(sizeof(int));
    ArrSet(a, ARR_OPT_ITEMDELETE, reinterpret_cast<intptr_t>(&record_and_keep));
    ArrAppend(a, &kept[0], ARR_MODE_BYREF);
    ArrAppend(a, &kept[1], ARR_MODE_BYREF);
    g_disposed.clear();
    ArrDestroy(a);  // freeing these stack ints would fail under the sanitizer
    EXPECT_EQ(g_disposed, (std::vector<int>{7, 8}));

    // Callbacks that reach the dying array find nothing to move or delete.
    g_dying = make_array({1, 2, 3}).release();
    ArrSet(g_dying, ARR_OPT_ITEMDELETE, reinterpret_cast<intptr_t>(&reenter_while_dying));
    g_disposed.clear();
    g_reentry_answers.clear();
    ArrDestroy(g_dying);
    EXPECT_EQ(g_disposed, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(g_reentry_answers, (std::vector<bool>{true, true, true}));

    // Without a callback the array frees the elements itself (checked by the
    // leak sanitizer).
    ArrDestroy(make_array({4, 5}).release());
}

TEST(GrowableArray, CursorMovesInBothModes)
{
    enum Move { Absolute, Relative };
    struct Case {
        bool wrap;
        int32_t start;
        Move move;
        int32_t arg;
        int expected;
    };  // -1: NULL, cursor kept
    const Case cases[] = {
        {false, 0, Absolute, 9, 9},  {false, 0, Absolute, 100, -1}, {false, 3, Absolute, -1, -1},
        {true, 0, Absolute, 100, 9}, {true, 5, Absolute, -4, 0},    {false, 0, Relative, -1, -1},
        {false, 9, Relative, 1, -1}, {false, 4, Relative, 3, 7},    {true, 0, Relative, -1, 9},
        {true, 9, Relative, 1, 0},   {true, 0, Relative, 23, 3},    {true, 2, Relative, -23, 9},
    };
    for (const Case &c : cases) {
        ArrayPtr a = make_array(range(0, 9));
        ArrSet(a.get(), ARR_OPT_CURSORMODE, c.wrap ? ARR_WRAP : ARR_BOUNDED);
        ArrMoveAbsolute(a.get(), c.start);
        void *got = c.move == Absolute ? ArrMoveAbsolute(a.get(), c.arg) : ArrMoveRelative(a.get(), c.arg);
        if (c.expected < 0) {
            EXPECT_EQ(got, nullptr);
            EXPECT_EQ(cursor(a.get()), c.start);
        } else {
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(value_of(got), c.expected);
            EXPECT_EQ(cursor(a.get()), c.expected);
        }
    }

    ArrayPtr a = make_array({1, 2, 3});
    EXPECT_EQ(value_of(ArrSet(a.get(), ARR_OPT_CURRENT, 1)), 2);
    EXPECT_EQ(ArrGet(a.get(), ARR_OPT_POSITION), ARR_POS_MIDDLE);
    EXPECT_EQ(value_of(ArrMoveToBottom(a.get())), 3);
    EXPECT_EQ(ArrGet(a.get(), ARR_OPT_POSITION), ARR_POS_LAST);
    EXPECT_EQ(value_of(ArrMoveToTop(a.get())), 1);
    EXPECT_EQ(ArrGet(a.get(), ARR_OPT_POSITION), ARR_POS_FIRST);
    ArrayPtr one = make_array({1});
    EXPECT_EQ(ArrGet(one.get(), ARR_OPT_POSITION), ARR_POS_FIRST);

    // The cursor's slot lets the owner replace the element in place.
    ArrMoveAbsolute(a.get(), 1);
    void **slot = reinterpret_cast<void **>(ArrGet(a.get(), ARR_OPT_CURRENTSLOT));
    ASSERT_EQ(slot, &a->items[1]);
    std::free(*slot);
    int v = 42;
    *slot = ArrRestore(make_array({v}).get(), ARR_MODE_COPY);
    EXPECT_EQ(contents(a.get()), (std::vector<int>{1, 42, 3}));

    ArrayPtr empty = make_array({});
    empty->cursor = 5;
    EXPECT_EQ(ArrMoveToBottom(empty.get()), nullptr);
    EXPECT_EQ(cursor(empty.get()), 0);
    EXPECT_EQ(ArrMoveRelative(empty.get(), 0), nullptr);
}

std::vector<int> g_visited;
int g_stop_at = -1;
ivbool visit(void *element, void *argument)
{
    EXPECT_EQ(argument, &g_visited);
    g_visited.push_back(value_of(element));
    return value_of(element) != g_stop_at;
}

TEST(GrowableArray, LoopIndexRulesAndStop)
{
    struct Case {
        int32_t first, last, from, to;
    };
    const Case cases[] = {
        {0, 0, 0, 9}, {5, 3, 5, 9}, {2, 4, 2, 4}, {-1, 4, 0, 4}, {12, 20, 0, 9}, {3, 10, 3, 9}, {9, 9, 9, 9},
    };
    ArrayPtr a = make_array(range(0, 9));
    g_stop_at = -1;
    for (const Case &c : cases) {
        g_visited.clear();
        void **after = ArrLoop(a.get(), visit, &g_visited, c.first, c.last);
        EXPECT_EQ(g_visited, range(c.from, c.to)) << c.first << ".." << c.last;
        EXPECT_EQ(after, &a->items[c.to + 1]);
    }
    EXPECT_EQ(cursor(a.get()), 9);  // a full loop leaves the cursor alone

    g_stop_at = 4;
    g_visited.clear();
    EXPECT_EQ(ArrLoop(a.get(), visit, &g_visited, 0, 0), &a->items[5]);
    EXPECT_EQ(g_visited, range(0, 4));
    EXPECT_EQ(cursor(a.get()), 5);

    ArrayPtr empty = make_array({});
    EXPECT_EQ(ArrLoop(empty.get(), visit, &g_visited, 0, 0), nullptr);
}

TEST(GrowableArray, CursorBehindTheLastElementNamesNoElement)
{
    // A loop that stops on the last element leaves the cursor one behind it.
    ArrayPtr a = make_array({1, 2, 3});
    g_stop_at = 3;
    ArrLoop(a.get(), visit, &g_visited, 0, 0);
    ASSERT_EQ(cursor(a.get()), 3);
    EXPECT_EQ(ArrGet(a.get(), ARR_OPT_CURRENT), 0);
    EXPECT_EQ(ArrGet(a.get(), ARR_OPT_CURRENTSLOT), 0);
    EXPECT_EQ(ArrGet(a.get(), ARR_OPT_POSITION), ARR_POS_MIDDLE);
    EXPECT_EQ(ArrRestore(a.get(), ARR_MODE_BYREF), nullptr);
    ArrDelete(a.get());
    ArrRemove(a.get());
    EXPECT_EQ(contents(a.get()), (std::vector<int>{1, 2, 3}));
    // Inserting there adds at the end, keeping the mark only in order.
    int v = 4;
    ArrInsert(a.get(), &v, ARR_MODE_COPY);
    EXPECT_EQ(contents(a.get()), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(sorted_mark(a.get()));
    EXPECT_EQ(current(a.get()), 4);
    // Moving back from behind the end reaches the last element again.
    g_stop_at = 4;
    ArrLoop(a.get(), visit, &g_visited, 0, 0);
    EXPECT_EQ(value_of(ArrMoveRelative(a.get(), -1)), 4);
}

TEST(GrowableArray, FindSortsAboveThirtyTwoAndSearchesBinaryAboveEight)
{
    // 33 unsorted elements with a compare are sorted first; 32 are scanned.
    for (int n : {32, 33}) {
        std::vector<int> values = range(0, n - 1);
        std::reverse(values.begin(), values.end());
        ArrayPtr a = make_array(values);
        int key = 7;
        void *hit = ArrFind(a.get(), &key, key_compare, nullptr);
        ASSERT_NE(hit, nullptr);
        EXPECT_EQ(value_of(hit), 7);
        EXPECT_EQ(current(a.get()), 7);
        EXPECT_EQ(contents(a.get()), n == 33 ? range(0, 32) : values) << n;
        EXPECT_EQ(sorted_mark(a.get()), n == 33);
    }

    // Sorted arrays: every key is found, every gap missed with the cursor kept;
    // above 8 elements with few calls, up to 8 by a scan from the start.
    for (int n : {8, 9, 10, 33, 100}) {
        std::vector<int> values;
        for (int i = 0; i < n; ++i)
            values.push_back(2 * i);
        ArrayPtr a = make_array(values);
        ASSERT_TRUE(sorted_mark(a.get()));
        for (int key = -1; key <= 2 * n; ++key) {
            ArrMoveToTop(a.get());
            int calls = 0;
            void *hit = ArrFind(a.get(), &key, key_compare, &calls);
            if (key % 2 == 0 && key < 2 * n) {
                ASSERT_NE(hit, nullptr) << "n " << n << " key " << key;
                EXPECT_EQ(value_of(hit), key);
                EXPECT_EQ(cursor(a.get()), key / 2);
            } else {
                EXPECT_EQ(hit, nullptr) << "n " << n << " key " << key;
                EXPECT_EQ(cursor(a.get()), 0);
            }
            if (n > 8) {
                EXPECT_LE(calls, 8) << "n " << n << " key " << key;
            } else if (hit) {
                EXPECT_EQ(calls, key / 2 + 1);
            }
        }
    }

    // Without a key compare the array's compare gets element and key.
    ArrayPtr a = make_array({5, 3, 9});
    int key = 9;
    EXPECT_EQ(value_of(ArrFind(a.get(), &key, nullptr, nullptr)), 9);
    EXPECT_EQ(cursor(a.get()), 2);
}

TEST(GrowableArray, SearchSortsAboveEightKeepingTheCursorIndex)
{
    for (int n : {8, 9}) {
        std::vector<int> values = range(0, n - 1);
        std::reverse(values.begin(), values.end());
        ArrayPtr a = make_array(values);
        ArrMoveAbsolute(a.get(), 2);
        int key = 100;
        EXPECT_EQ(ArrSearch(a.get(), &key, search_compare), nullptr);
        EXPECT_EQ(cursor(a.get()), 2);
        EXPECT_EQ(contents(a.get()), n == 9 ? range(0, 8) : values);
        EXPECT_EQ(sorted_mark(a.get()), n == 9);
        for (int k = 0; k < n; ++k) {
            void *hit = ArrSearch(a.get(), &k, search_compare);
            ASSERT_NE(hit, nullptr);
            EXPECT_EQ(value_of(hit), k);
            EXPECT_EQ(current(a.get()), k);
        }
    }

    struct Case {
        std::vector<int> items;
        int key;
        int32_t index;
    };
    const Case cases[] = {
        {{}, 1, -1},          {{4}, 4, 0},           {{4}, 5, -1},          {{1, 3, 5, 7}, 1, 0},
        {{1, 3, 5, 7}, 7, 3}, {{1, 3, 5, 7}, 4, -1}, {{1, 3, 5, 7}, 0, -1}, {{1, 3, 5, 7}, 8, -1},
    };
    for (const Case &c : cases) {
        std::vector<void *> items;
        std::vector<int> storage = c.items;
        for (int &v : storage)
            items.push_back(&v);
        int key = c.key;
        EXPECT_EQ(BinSearch(&key, items.data(), int32_t(items.size()), search_compare), c.index) << c.key;
    }
}

int32_t coin_flip(void *, void *)
{
    static std::mt19937 gen(7);
    return int32_t(gen() % 3) - 1;
}

TEST(GrowableArray, SortOrdersSlotsAndFollowsTheCursor)
{
    std::mt19937 gen(42);
    for (int n : {2, 8, 9, 50, 1000}) {
        std::vector<int> values;
        for (int i = 0; i < n; ++i)
            values.push_back(int(gen() % 20));  // plenty of duplicates
        ArrayPtr a = make_array(values);
        ArrSet(a.get(), ARR_OPT_SORTED, 0);
        ArrMoveAbsolute(a.get(), n / 2);
        void *current = reinterpret_cast<void *>(ArrGet(a.get(), ARR_OPT_CURRENT));
        ArrSort(a.get());
        std::sort(values.begin(), values.end());
        EXPECT_EQ(contents(a.get()), values) << n;
        EXPECT_TRUE(sorted_mark(a.get()));
        EXPECT_EQ(reinterpret_cast<void *>(ArrGet(a.get(), ARR_OPT_CURRENT)), current);
    }

    // An array already marked sorted is left alone.
    ArrayPtr a = make_array({3, 1, 2});
    ArrSet(a.get(), ARR_OPT_SORTED, 1);
    ArrSort(a.get());
    EXPECT_EQ(contents(a.get()), (std::vector<int>{3, 1, 2}));

    // Fewer than two elements are only marked, even without a compare.
    ArrayPtr one = make_array({1}, false);
    ArrSet(one.get(), ARR_OPT_SORTED, 0);
    ArrSort(one.get());
    EXPECT_TRUE(sorted_mark(one.get()));

    // A callback that answers at random gives some order of the same elements.
    ArrayPtr odd = make_array(range(0, 499));
    ArrSet(odd.get(), ARR_OPT_COMPARE, reinterpret_cast<intptr_t>(&coin_flip));
    ArrSort(odd.get());
    std::vector<int> got = contents(odd.get());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, range(0, 499));
}

int32_t always_after(void *, void *) { return 1; }
int32_t always_before(void *, void *) { return -1; }

// Compare callbacks that count their calls.
uint64_t g_compares = 0;
int32_t counted_ints(void *a, void *b)
{
    ++g_compares;
    return compare_ints(a, b);
}
int32_t counted_after(void *a, void *b)
{
    ++g_compares;
    return always_after(a, b);
}
int32_t counted_before(void *a, void *b)
{
    ++g_compares;
    return always_before(a, b);
}

// Rise then fall: 0, 2, 4, ... then ..., 5, 3, 1.
std::vector<int> organ_pipe(int n)
{
    std::vector<int> v;
    for (int i = 0; i < n; i += 2)
        v.push_back(i);
    for (int i = (n % 2 == 0 ? n - 1 : n - 2); i > 0; i -= 2)
        v.push_back(i);
    return v;
}

// Inputs that split badly at the middle pivot, and callbacks that answer
// the same whatever they compare, neither overflow the sort's pending ranges
// nor make it quadratic: every element stays, in order where the callback
// gives one.
TEST(GrowableArray, SortSurvivesBadPivotsAndInconsistentCallbacks)
{
    struct Case {
        std::string what;
        std::vector<int> values;
        ArrCompareFunc compare;
    };
    // Full size in an optimised tree; smaller under the sanitizers, where a
    // quadratic sort would still compare about a thousand times more often
    // than the bound below.
    const int n = heavy_size(100000, 10000);
    std::vector<int> sawtooth;
    for (int i = 0; i < n; ++i)
        sawtooth.push_back(i % (n / 100));
    const Case cases[] = {
        {"organ pipe of 200", organ_pipe(200), &counted_ints},
        {"organ pipe of " + std::to_string(n), organ_pipe(n), &counted_ints},
        {"sawtooth of " + std::to_string(n), sawtooth, &counted_ints},
        {"always after, 100", range(0, 99), &counted_after},
        {"always before, 100", range(0, 99), &counted_before},
        {"always after, " + std::to_string(n), range(0, n - 1), &counted_after},
    };
    for (const Case &c : cases) {
        ArrayPtr a = make_array(c.values);
        ArrSet(a.get(), ARR_OPT_COMPARE, reinterpret_cast<intptr_t>(c.compare));
        ArrSet(a.get(), ARR_OPT_SORTED, 0);
        g_compares = 0;
        ArrSort(a.get());
        // No quadratic case: a bounded number of compares per element and
        // level (a quicksort that splits off one element each time would
        // compare about count^2 / 2 times).
        const double count = double(c.values.size());
        EXPECT_LE(double(g_compares), 8 * count * std::log2(count)) << c.what;
        std::vector<int> got = contents(a.get());
        std::vector<int> expected = c.values;
        std::sort(expected.begin(), expected.end());
        if (c.compare != &counted_ints)
            std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << c.what;
        EXPECT_TRUE(sorted_mark(a.get())) << c.what;
    }
}

// Delivers the greatest element not above the key.
int32_t deliver_floor(void *element, void *key, void **result)
{
    int32_t r = compare_ints(element, key);
    if (r <= 0)
        *result = element;
    return r;
}

TEST(GrowableArray, FindRecursiveDeliversTheCallbacksResult)
{
    struct Case {
        std::vector<int> items;
        bool sorted;
        int key;
        int expected;
    };  // expected -99: NULL
    const Case cases[] = {
        {{1, 3, 5, 7, 9}, true, 7, 7},
        {{1, 3, 5, 7, 9}, true, 1, 1},
        {{1, 3, 5, 7, 9}, true, 4, 3},  // the single element left is offered
        {{1, 3, 5, 7, 9}, true, 10, 9},
        {{1, 3, 5, 7, 9}, true, 0, -99},  // steering empties the range
        {{5}, true, 9, 5},
        {{5}, true, 2, -99},
        {{9, 1, 7}, false, 7, 7},  // a scan stops at 0 ...
        {{9, 1, 7}, false, 2, 1},  // ... or answers whatever was delivered
        {{}, true, 1, -99},
    };
    for (const Case &c : cases) {
        ArrayPtr a = make_array(c.items);
        ArrSet(a.get(), ARR_OPT_SORTED, c.sorted);
        int key = c.key;
        void *got = ArrFindRecursive(a.get(), &key, deliver_floor);
        EXPECT_EQ(got ? value_of(got) : -99, c.expected) << c.key << (c.sorted ? " sorted" : " unsorted");
    }
}

int32_t is_odd(void *element, void *argument)
{
    ++*static_cast<int *>(argument);
    return value_of(element) % 2 == 1 ? 0 : 1;
}

TEST(GrowableArray, PatternListSelectsInOrder)
{
    ArrayPtr a = make_array({5, 2, 7, 4, 1});
    int calls = 0;
    int32_t n = -1;
    void **list = ArrGetPatternList(a.get(), is_odd, &calls, nullptr, &n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(list[0], a->items[0]);
    EXPECT_EQ(list[1], a->items[2]);
    EXPECT_EQ(list[2], a->items[4]);
    std::free(list);

    // The map callback chooses what is stored.
    list = ArrGetPatternList(
        a.get(), is_odd, &calls, [](void *e) -> void * { return static_cast<int *>(e) + 1; }, &n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(list[1], static_cast<int *>(a->items[2]) + 1);
    std::free(list);

    ArrayPtr even = make_array({2, 4});
    EXPECT_EQ(ArrGetPatternList(even.get(), is_odd, &calls, nullptr, &n), nullptr);
    EXPECT_EQ(n, 0);
    ArrayPtr empty = make_array({});
    n = 5;
    EXPECT_EQ(ArrGetPatternList(empty.get(), is_odd, &calls, nullptr, &n), nullptr);
    EXPECT_EQ(n, 0);
}

void copy_doubled(void *destination, void *source) { *static_cast<int *>(destination) = 2 * value_of(source); }

std::vector<int> g_printed;
ivbool print_element(void *element)
{
    g_printed.push_back(value_of(element));
    return 1;
}

TEST(GrowableArray, RestoreAndPrint)
{
    ArrayPtr a = make_array({4, 6});
    ArrMoveToBottom(a.get());
    EXPECT_EQ(ArrRestore(a.get(), ARR_MODE_BYREF), a->items[1]);

    void *copy = ArrRestore(a.get(), 0);
    ASSERT_NE(copy, a->items[1]);
    EXPECT_EQ(value_of(copy), 6);
    std::free(copy);

    ArrSet(a.get(), ARR_OPT_COPY, reinterpret_cast<intptr_t>(&copy_doubled));
    copy = ArrRestore(a.get(), ARR_MODE_COPY);
    EXPECT_EQ(value_of(copy), 12);
    std::free(copy);

    EXPECT_EQ(ArrRestore(make_array({}).get(), ARR_MODE_BYREF), nullptr);

    ArrSet(a.get(), ARR_OPT_PRINT, reinterpret_cast<intptr_t>(&print_element));
    g_printed.clear();
    ArrPrint(a.get());
    EXPECT_EQ(g_printed, (std::vector<int>{4, 6}));
}

}  // namespace

}  // namespace growable_array_test
