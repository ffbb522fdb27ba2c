// The kernel's evaluation of a selection over the pooled instances: the
// conditions as a selection needs them (texts in order, null tests, sets,
// booleans), NOT before a condition or a group, and the sort by the first
// sort order with values that have no order kept in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <functional>
#include <iterator>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "instance_fixture.h"
#include "foundation/containers/collection_cursor.h"
#include "instances/inst_elem.h"
#include "foundation/threads/thread_internal.h"
#include "ivrel_collection.h"
#include "ivrel_appl_elem.h"
#include "ivrel_asamc.h"
#include "ivrel_driver.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection.h"
#include "ivrel_thread.h"
#include "ivrel_selection_evaluation.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"
#include "ivrel_stream.h"
#include "ivrel_value_compare.h"
#include "support/test_support.h"

namespace selection_eval_test {

namespace {

using namespace ivtest;

// Attribute positions of the pool's element (0 is the id).
constexpr int32_t kName = 1, kValue = 2, kFlag = 3, kPair = 4;

class SelectionEvalTest : public InstanceModel {
protected:
    void SetUp() override
    {
        InstanceModel::SetUp();
        attribute(element_, "Flag", nullptr, DT_BOOLEAN);
        attribute(element_, "Pair", nullptr, DT_COMPLEX);
        // id, name (nullptr: undefined), value (<0: undefined), flag, pair
        // (<0: undefined); instances 1 to 3 hold the same pair.
        struct Row {
            int64_t id;
            const char *name;
            double value;
            uint8_t flag;
            float pair;
        };
        const Row rows[] = {
            {1, "alpha", 1.0, 1, 5.0f}, {2, "Beta", 1.5, 0, 5.0f},  {3, "gamma", 2.25, 2, 5.0f},
            {4, "delta", -1.0, 0, -1},  {5, "epsilon", 0.5, 1, -1}, {6, nullptr, 0.75, 0, -1},
        };
        for (const Row &row : rows) {
            InstElem *instance = make(row.id, row.name);
            if (row.value >= 0)
                set(instance, kValue, &row.value);
            set(instance, kFlag, &row.flag);
            if (row.pair >= 0) {
                const IvrelComplex pair{row.pair, 0.0f};
                set(instance, kPair, &pair);
            }
            ASSERT_TRUE(AE_AddInstElem(element_, instance, TRUE));
            releaseRef(instance);
        }
    }
    void TearDown() override
    {
        AE_SetSelection(element_, nullptr);
        AE_ResetSelectInstElem(element_);
        for (auto it = values_.rbegin(); it != values_.rend(); ++it)
            releaseRef(*it);
        InstanceModel::TearDown();
    }

    static void set(InstElem *instance, int32_t position, const void *value)
    {
        InstAttr *attribute = IE_GetInstAttrByPos(instance, position);
        ASSERT_NE(attribute, nullptr);
        EXPECT_TRUE(IA_SetValue(attribute, value));
        releaseRef(attribute);
    }

    void *number(int64_t n) { return keep(GEN_Create(DT_LONGLONG, &n, nullptr)); }
    void *real(double d) { return keep(GEN_Create(DT_DOUBLE, &d, nullptr)); }
    void *text(const char *t) { return keep(GEN_Create(DT_STRING, t, nullptr)); }
    void *ids(const std::vector<int64_t> &list)
    {
        return keep(SEQ_Create(DT_LONGLONG, static_cast<int32_t>(list.size()), list.data(), nullptr, 0));
    }
    void *keep(void *object)
    {
        EXPECT_NE(object, nullptr);
        values_.push_back(object);
        return object;
    }

    static std::vector<int64_t> ids_of(ObjectList *list)
    {
        std::vector<int64_t> result;
        for (int32_t i = 0; i < ObjectListGetCount(list); ++i)
            result.push_back(id_of(static_cast<InstElem *>(list->objects[i])));
        ObjectListDelete(list);
        return result;
    }

    struct Item {
        const char *attrName;
        int32_t condition;
        void *operand;
    };
    Selection *query(const std::vector<Item> &items)
    {
        Selection *selection = SEL_Create("query");
        EXPECT_NE(selection, nullptr);
        for (const Item &item : items)
            EXPECT_TRUE(SEL_AppendItem(selection, item.attrName, item.condition, item.operand));
        return selection;
    }
    std::vector<int64_t> run(Selection *selection)
    {
        std::vector<int64_t> found = ids_of(SEL_Execute(selection, element_, FALSE));
        AE_SetSelection(element_, nullptr);
        AE_ResetSelectInstElem(element_);
        return found;
    }

private:
    std::vector<void *> values_;
};

// Each condition as a selection needs it, alone and combined with NOT.
TEST_F(SelectionEvalTest, ConditionsAndTheirNegation)
{
    const int32_t NOT = SELCOND_NOT, AND = SELCOND_AND, OR = SELCOND_OR, OPEN = SELCOND_OPEN, CLOSE = SELCOND_CLOSE;
    std::vector<int64_t> large;
    for (int64_t i = 100; i < 200; ++i)
        large.push_back(i);
    large.push_back(2);
    large.push_back(5);
    struct Case {
        const char *what;
        std::vector<Item> items;
        std::set<int64_t> found;
    };
    const Case cases[] = {
        // Texts in byte order; case-blind on the upper-cased texts.
        {"text below", {{"Name", SELCOND_LT, text("c")}}, {1, 2}},
        {"text above", {{"Name", SELCOND_GT, text("Z")}}, {1, 3, 4, 5}},
        {"text from", {{"Name", SELCOND_GTE, text("delta")}}, {3, 4, 5}},
        {"text case-blind below", {{"Name", SELCOND_CI_LT, text("C")}}, {1, 2}},
        {"text case-blind from", {{"Name", SELCOND_CI_GTE, text("c")}}, {3, 4, 5}},
        {"text case-blind at most", {{"Name", SELCOND_CI_LTE, text("BETA")}}, {1, 2}},
        // The null tests ask whether the value is defined.
        {"number without value", {{"Value", SELCOND_IS_NULL, nullptr}}, {4}},
        {"number with value", {{"Value", SELCOND_IS_NOT_NULL, nullptr}}, {1, 2, 3, 5, 6}},
        {"text without value", {{"Name", SELCOND_IS_NULL, nullptr}}, {6}},
        {"null test ignores its operand", {{"Value", SELCOND_IS_NULL, real(1.0)}}, {4}},
        // Sets, small and large; NOTINSET is their negation.
        {"in a small set", {{"Id", SELCOND_INSET, ids({2, 3})}}, {2, 3}},
        {"not in a small set", {{"Id", SELCOND_NOTINSET, ids({2, 3})}}, {1, 4, 5, 6}},
        {"in a large set", {{"Id", SELCOND_INSET, ids(large)}}, {2, 5}},
        {"not in a large set", {{"Id", SELCOND_NOTINSET, ids(large)}}, {1, 3, 4, 6}},
        {"not in the empty set", {{"Id", SELCOND_NOTINSET, ids({})}}, {1, 2, 3, 4, 5, 6}},
        {"undefined value is in no set", {{"Value", SELCOND_NOTINSET, ids({1})}}, {2, 3, 5, 6}},
        // Booleans as 0 and 1 (a stored 2 is true).
        {"boolean true", {{"Flag", SELCOND_EQ, number(1)}}, {1, 3, 5}},
        {"boolean false", {{"Flag", SELCOND_EQ, number(0)}}, {2, 4, 6}},
        {"boolean above false", {{"Flag", SELCOND_GT, number(0)}}, {1, 3, 5}},
        // NOT negates the condition or group that follows it.
        {"not a condition", {{nullptr, NOT, nullptr}, {"Id", SELCOND_EQ, number(2)}}, {1, 3, 4, 5, 6}},
        {"and not",
         {{"Value", SELCOND_GT, real(1.0)},
          {nullptr, AND, nullptr},
          {nullptr, NOT, nullptr},
          {"Id", SELCOND_EQ, number(3)}},
         {2}},
        {"or not",
         {{"Id", SELCOND_EQ, number(1)},
          {nullptr, OR, nullptr},
          {nullptr, NOT, nullptr},
          {"Value", SELCOND_IS_NOT_NULL, nullptr}},
         {1, 4}},
        {"not a group",
         {{nullptr, NOT, nullptr},
          {nullptr, OPEN, nullptr},
          {"Id", SELCOND_EQ, number(1)},
          {nullptr, OR, nullptr},
          {"Id", SELCOND_EQ, number(2)},
          {nullptr, CLOSE, nullptr}},
         {3, 4, 5, 6}},
        {"not inside a group",
         {{"Id", SELCOND_LT, number(4)},
          {nullptr, AND, nullptr},
          {nullptr, OPEN, nullptr},
          {nullptr, NOT, nullptr},
          {"Id", SELCOND_EQ, number(1)},
          {nullptr, CLOSE, nullptr}},
         {2, 3}},
        {"not not", {{nullptr, NOT, nullptr}, {nullptr, NOT, nullptr}, {"Id", SELCOND_EQ, number(1)}}, {1}},
        {"not of everything", {{nullptr, NOT, nullptr}, {"Id", SELCOND_GT, number(0)}}, {}},
        {"not of the null test", {{nullptr, NOT, nullptr}, {"Value", SELCOND_IS_NULL, nullptr}}, {1, 2, 3, 5, 6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Selection *selection = query(c.items);
        const std::vector<int64_t> found = run(selection);
        EXPECT_EQ(std::set<int64_t>(found.begin(), found.end()), c.found);
        EXPECT_EQ(found.size(), c.found.size()) << "each instance once";
        releaseRef(selection);
    }
}

// A selection of one condition lists exactly what the element's own listing
// under that select item lists, in the same order and with the same
// reports: an instance waiting for delete leaves the pool, a name the
// element does not know filters nothing, and nothing matching is told by
// AO_NO_INSTELEM (after "Selected instances." at high debug levels).  The
// same holds for a condition answered from the pass of the condition before
// it over a pool that holds every stored instance.
TEST_F(SelectionEvalTest, OneConditionListsAsTheElementsListing)
{
    std::vector<int64_t> large;
    for (int64_t i = 100; i < 200; ++i)
        large.push_back(i);
    large.push_back(3);
    large.push_back(6);
    struct Case {
        const char *what;
        Item item;
        int32_t debugLevel;
    };
    const Case cases[] = {
        {"some match", {"Value", SELCOND_GT, real(1.0)}, 0},
        {"none matches", {"Value", SELCOND_GT, real(100.0)}, 0},
        {"none matches, traced", {"Value", SELCOND_GT, real(100.0)}, 21},
        {"an unknown attribute", {"Unknown", SELCOND_EQ, number(1)}, 0},
        {"a name differing in case", {"value", SELCOND_LT, real(1.0)}, 0},
        {"a null test", {"Name", SELCOND_IS_NULL, nullptr}, 0},
        {"a large set", {"Id", SELCOND_INSET, ids(large)}, 0},
        {"no attribute", {nullptr, SELCOND_EQ, nullptr}, 0},
    };
    struct Listed {
        std::vector<int64_t> ids;
        bool occurred;
        Reported last;
        int traced;
        int32_t pooled;
    };
    // The listing of `list`; with an instance waiting for delete in the pool
    // unless the pool holds every stored instance (its leaving the pool
    // would end that, and the next listing would load).
    auto listed = [&](bool allLoaded, const std::function<ObjectList *()> &list) {
        InstElem *dying = allLoaded ? nullptr : make(7, "dying");
        if (dying) {
            EXPECT_TRUE(AE_AddInstElem(element_, dying, TRUE));
            dying->flags |= ivrel::kIeWaitingForDelete;
        }
        AE_SetAllLoaded(element_, allLoaded ? TRUE : FALSE);
        ERR_SetLogErrors(3);
        Listed result;
        {
            TraceCapture trace;
            ERR_Reset();
            result.ids = ids_of(list());
            result.occurred = ERR_isOccured() != FALSE;
            result.last = last_report();
            result.traced = trace.count("Selected instances.");
        }
        ERR_SetLogErrors(0);
        if (dying) {
            dying->flags &= ~ivrel::kIeWaitingForDelete;
            releaseRef(dying);
        }
        Collection *pool = AE_GetPool(element_);
        result.pooled = COL_GetCount(pool);
        releaseRef(pool);
        return result;
    };
    for (const bool ahead : {false, true})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (ahead ? ", after a condition over every instance" : ""));
            DebugLevel level(c.debugLevel);
            const Listed own = listed(ahead, [&] {
                EXPECT_TRUE(AE_SelectInstElem(element_, c.item.attrName, c.item.condition, c.item.operand));
                ObjectList *list = AE_ListInstElems(element_);
                return list;
            });
            AE_ResetSelectInstElem(element_);
            std::vector<Item> items;
            if (ahead)
                items = {{"Id", SELCOND_GT, number(0)}, {nullptr, SELCOND_AND, nullptr}};
            items.push_back(c.item);
            Selection *selection = query(items);
            const Listed evaluated = listed(ahead, [&] { return SEL_Execute(selection, element_, FALSE); });
            AE_SetSelection(element_, nullptr);
            AE_ResetSelectInstElem(element_);
            releaseRef(selection);
            // Without a load (every stored instance is pooled) nothing else
            // is pending: an empty listing is the information alone.
            if (ahead && own.ids.empty() && c.debugLevel <= 20) {
                EXPECT_EQ(own.last, (Reported{AO_NO_INSTELEM, "Test"}));
            }
            EXPECT_EQ(own.traced, c.debugLevel > 20 ? 1 : 0);
            EXPECT_EQ(evaluated.ids, own.ids);
            EXPECT_EQ(evaluated.occurred, own.occurred);
            EXPECT_EQ(evaluated.last, own.last);
            EXPECT_EQ(evaluated.traced, own.traced);
            EXPECT_EQ(evaluated.pooled, 6) << "no instance waiting for delete stays in the pool";
            EXPECT_EQ(own.pooled, 6) << "no instance waiting for delete stays in the pool";
        }
    AE_SetAllLoaded(element_, FALSE);
}

// The first sort order: numbers and texts by value with missing values
// last (first when descending), booleans as 0 and 1, and a type without an
// order reported once and kept in the list's order.
TEST_F(SelectionEvalTest, SortByTheFirstSortOrder)
{
    struct Case {
        const char *what;
        int32_t position;
        uint8_t ascending;
        std::vector<int64_t> order;
    };
    const Case cases[] = {
        {"numbers less than 1 apart", kValue, 1, {5, 6, 1, 2, 3, 4}},
        {"numbers descending", kValue, 0, {4, 3, 2, 1, 6, 5}},
        {"texts by their bytes", kName, 1, {2, 1, 4, 5, 3, 6}},
        {"texts descending", kName, 0, {6, 3, 5, 4, 1, 2}},
        {"booleans", kFlag, 1, {2, 4, 6, 1, 3, 5}},
        {"booleans descending", kFlag, 0, {1, 3, 5, 2, 4, 6}},
        {"without an order", kPair, 1, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Selection *selection = query({});
        ApplAttr *attribute = AE_GetApplAttrByPos(element_, c.position);
        const SelectOrder order{attribute, c.ascending};
        ASSERT_TRUE(SEL_AppendSortOrder(selection, &order));
        releaseRef(attribute);
        ERR_SetLogErrors(3);
        std::vector<int64_t> found;
        int reported = 0;
        {
            TraceCapture trace;
            found = run(selection);
            reported = trace.count("Unsupported datatype DT_COMPLEX at SEL_Order for attribute Pair");
        }
        ERR_SetLogErrors(0);
        EXPECT_EQ(found, c.order);
        EXPECT_EQ(reported, c.position == kPair ? 1 : 0) << "reported once per sort";
        releaseRef(selection);
    }
}

// A pool of several hundred instances is listed in batches: each condition,
// joined by AND, OR or NOT, keeps exactly the instances whose values satisfy
// it, in the pool's order (OR: the first list, then what the second adds),
// with operands of another type than the values; instances waiting for
// delete leave the pool and are never listed.
TEST_F(SelectionEvalTest, ManyInstancesAcrossBatches)
{
    struct Row {
        int64_t id;
        double value;  // < 0: undefined
    };
    std::vector<Row> rows = {{1, 1.0}, {2, 1.5}, {3, 2.25}, {4, -1.0}, {5, 0.5}, {6, 0.75}};
    std::vector<InstElem *> dying;
    for (int64_t id = 10; id < 410; ++id) {
        const double value = id % 23 == 0 ? -1.0 : static_cast<double>((id * 37) % 101);
        InstElem *instance = make(id, "many");
        if (value >= 0)
            set(instance, kValue, &value);
        ASSERT_TRUE(AE_AddInstElem(element_, instance, TRUE));
        if (id % 50 == 0) {
            instance->flags |= ivrel::kIeWaitingForDelete;
            dying.push_back(instance);  // the test's reference
        } else {
            rows.push_back({id, value});
            releaseRef(instance);
        }
    }
    const int32_t NOT = SELCOND_NOT, AND = SELCOND_AND, OR = SELCOND_OR;
    using Test = std::function<bool(const Row &)>;
    const Test low = [](const Row &r) { return r.value >= 0 && r.value < 20; };
    const Test late = [](const Row &r) { return r.id > 200; };
    const Test early = [](const Row &r) { return r.id < 40; };
    std::vector<int64_t> members;
    for (int64_t id = 0; id < 400; id += 3)
        members.push_back(id);
    const Test member = [](const Row &r) { return r.id < 400 && r.id % 3 == 0; };
    const Test unset = [](const Row &r) { return r.value < 0; };
    const Test high = [](const Row &r) { return r.id > 15; };
    const Test notLow = [&](const Row &r) { return !low(r); };
    // Each step joins the instances that satisfy its test to what the steps
    // before found (0: replaces them), as the evaluation does from left to
    // right.
    struct Case {
        const char *what;
        std::vector<Item> items;
        std::vector<std::pair<int32_t, Test>> steps;
    };
    const Case cases[] = {
        {"and",
         {{"Value", SELCOND_LT, real(20)}, {nullptr, AND, nullptr}, {"Id", SELCOND_GT, number(200)}},
         {{0, low}, {AND, late}}},
        {"or",
         {{"Value", SELCOND_LT, real(20)}, {nullptr, OR, nullptr}, {"Id", SELCOND_LT, number(40)}},
         {{0, low}, {OR, early}}},
        {"three in a row",
         {{"Value", SELCOND_LT, real(20)},
          {nullptr, OR, nullptr},
          {"Id", SELCOND_LT, number(40)},
          {nullptr, AND, nullptr},
          {"Id", SELCOND_GT, number(15)}},
         {{0, low}, {OR, early}, {AND, high}}},
        {"operand as integer", {{"Value", SELCOND_LT, number(20)}}, {{0, low}}},
        {"operand as text", {{"Value", SELCOND_LT, text("20")}}, {{0, low}}},
        {"not", {{nullptr, NOT, nullptr}, {"Value", SELCOND_LT, real(20)}}, {{0, notLow}}},
        {"and not",
         {{"Id", SELCOND_GT, number(200)},
          {nullptr, AND, nullptr},
          {nullptr, NOT, nullptr},
          {"Value", SELCOND_LT, real(20)}},
         {{0, late}, {AND, notLow}}},
        {"null test after",
         {{"Id", SELCOND_GT, number(200)}, {nullptr, AND, nullptr}, {"Value", SELCOND_IS_NULL, nullptr}},
         {{0, late}, {AND, unset}}},
        {"text after",
         {{"Value", SELCOND_LT, real(20)}, {nullptr, AND, nullptr}, {"Name", SELCOND_EQ, text("many")}},
         {{0, low}, {AND, [](const Row &r) { return r.id >= 10; }}}},
        {"large set", {{"Id", SELCOND_INSET, ids(members)}}, {{0, member}}},
        {"large set after",
         {{"Value", SELCOND_LT, real(20)}, {nullptr, OR, nullptr}, {"Id", SELCOND_INSET, ids(members)}},
         {{0, low}, {OR, member}}},
    };
    // Without and with every stored instance in the pool (then the pass of
    // a condition reads the conditions after it as well); and in
    // multi-threaded mode, where the values are read through the attaching
    // getters instead of in place.
    for (const int mode : {0, 1, 2})
        for (const Case &c : cases) {
            const bool allLoaded = mode > 0;
            const bool multi = mode == 2;
            SCOPED_TRACE(std::string(c.what) + (allLoaded ? ", all loaded" : "") + (multi ? ", multi-threaded" : ""));
            std::vector<int64_t> expected;
            for (const auto &step : c.steps) {
                const int32_t joint = step.first;
                const Test &test = step.second;
                // AND keeps the order found so far; OR appends in the pool's
                // order.
                auto passes = [&](int64_t id) {
                    return test(*std::find_if(rows.begin(), rows.end(), [&](const Row &r) { return r.id == id; }));
                };
                std::vector<int64_t> next;
                if (joint == AND)
                    std::copy_if(expected.begin(), expected.end(), std::back_inserter(next), passes);
                if (joint == OR)
                    next = expected;
                for (const Row &r : rows)
                    if (joint != AND && test(r) && std::find(next.begin(), next.end(), r.id) == next.end())
                        next.push_back(r.id);
                expected = next;
            }
            Selection *selection = query(c.items);
            AE_SetAllLoaded(element_, allLoaded ? TRUE : FALSE);
            const ivbool wasMulti = isMultithreaded();
            SetMultithreaded(multi ? TRUE : wasMulti);
            EXPECT_EQ(run(selection), expected);
            // What the pass left with this thread is given up in the mode it
            // was taken in, not by a later test's detach.
            if (multi)
                ThreadDetach();
            SetMultithreaded(wasMulti);
            releaseRef(selection);
            Collection *pool = AE_GetPool(element_);
            EXPECT_EQ(COL_GetCount(pool), static_cast<int32_t>(rows.size())) << "the dying left the pool";
            releaseRef(pool);
        }
    AE_SetAllLoaded(element_, FALSE);
    for (InstElem *instance : dying) {
        instance->flags &= ~ivrel::kIeWaitingForDelete;
        releaseRef(instance);
    }
}

// A condition joined by AND with what the conditions before it found gives
// what the join of the two whole lists gives: the result's order, each
// instance once, and, when the condition listed rows of which none is in
// the result, nothing found with the evaluation's own AO_NO_INSTELEM, after
// which an OR still adds what it lists.
TEST_F(SelectionEvalTest, AndJoinsAsTheWholeListsWould)
{
    const int32_t AND = SELCOND_AND, OR = SELCOND_OR, NOT = SELCOND_NOT;
    struct Case {
        const char *what;
        std::vector<Item> items;
        std::vector<int64_t> found;
        Reported last;  // the last report, where the join decides it
    };
    const Item andItem{nullptr, AND, nullptr};
    const Case cases[] = {
        {"the result's order",
         {{"Value", SELCOND_GT, real(0.6)}, andItem, {"Id", SELCOND_GT, number(1)}},
         {2, 3, 6},
         {}},
        {"rows, none in the result",
         {{"Id", SELCOND_LT, number(3)}, andItem, {"Value", SELCOND_GT, real(2.0)}},
         {},
         {AO_NO_INSTELEM, "Test"}},
        {"rows, none in the result, then or",
         {{"Id", SELCOND_LT, number(3)},
          andItem,
          {"Value", SELCOND_GT, real(2.0)},
          {nullptr, OR, nullptr},
          {"Id", SELCOND_EQ, number(5)}},
         {5},
         {}},
        {"no rows", {{"Id", SELCOND_LT, number(3)}, andItem, {"Value", SELCOND_GT, real(100.0)}}, {}, {}},
        {"three in a row",
         {{"Id", SELCOND_LT, number(5)},
          andItem,
          {"Value", SELCOND_GT, real(0.6)},
          andItem,
          {"Name", SELCOND_EQ, text("gamma")}},
         {3},
         {}},
        {"after an or",
         {{"Value", SELCOND_GT, real(0.6)},
          {nullptr, OR, nullptr},
          {"Id", SELCOND_EQ, number(1)},
          andItem,
          {"Id", SELCOND_LT, number(3)}},
         {1, 2},
         {}},
        {"and not",
         {{"Id", SELCOND_LT, number(4)}, andItem, {nullptr, NOT, nullptr}, {"Id", SELCOND_EQ, number(2)}},
         {1, 3},
         {}},
    };
    for (const bool allLoaded : {false, true})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (allLoaded ? ", all loaded" : ""));
            AE_SetAllLoaded(element_, allLoaded ? TRUE : FALSE);
            Selection *selection = query(c.items);
            ERR_Reset();
            EXPECT_EQ(run(selection), c.found);
            if (c.last.code != 0) {
                EXPECT_EQ(last_report(), c.last);
            }
            releaseRef(selection);
        }
    AE_SetAllLoaded(element_, FALSE);
}

// A selection reads the values as they are when it runs: a change made
// between two runs, by a setter or through the value pointer the attribute
// hands out, is seen by the next run, and so is its undoing.
TEST_F(SelectionEvalTest, ChangesBetweenTwoRunsAreSeen)
{
    // The pooled attribute at the position of the instance of that id, with
    // a reference.
    auto attribute_of = [&](int64_t id, int32_t position) {
        InstElem *instance = AE_GetAvailableInstElemById(element_, make_id(id));
        InstAttr *found = instance ? IE_GetInstAttrByPos(instance, position) : nullptr;
        releaseRef(instance);
        return found;
    };
    auto set_double = [&](int64_t id, double value) {
        InstAttr *attribute = attribute_of(id, kValue);
        ASSERT_NE(attribute, nullptr);
        EXPECT_TRUE(IA_SetValue(attribute, &value));
        releaseRef(attribute);
    };
    auto poke_double = [&](int64_t id, double value) {
        InstAttr *attribute = attribute_of(id, kValue);
        ASSERT_NE(attribute, nullptr);
        auto *cell = static_cast<double *>(IA_GetValue(attribute));
        ASSERT_NE(cell, nullptr);
        *cell = value;
        releaseRef(attribute);
    };
    auto set_flag = [&](int64_t id, uint16_t flag) {
        InstAttr *attribute = attribute_of(id, kValue);
        ASSERT_NE(attribute, nullptr);
        EXPECT_TRUE(IA_SetFlag(attribute, flag));
        releaseRef(attribute);
    };
    // Instance 4 holds a value that is not defined.
    set_double(4, -1.0);
    set_flag(4, 0);
    struct Case {
        const char *what;
        std::function<void()> change, undo;
        std::vector<int64_t> found;  // after the change
    };
    const Case cases[] = {
        {"set", [&] { set_double(1, 0.25); }, [&] { set_double(1, 1.0); }, {1, 5, 6}},
        {"through the value pointer", [&] { poke_double(3, 0.125); }, [&] { poke_double(3, 2.25); }, {3, 5, 6}},
        {"undefined", [&] { set_flag(5, 0); }, [&] { set_flag(5, 15); }, {6}},
        {"defined", [&] { set_flag(4, 15); }, [&] { set_flag(4, 0); }, {4, 5, 6}},
    };
    // Value < 1 and Id > 0: with every stored instance pooled, one pass
    // reads both conditions.
    Selection *selection =
        query({{"Value", SELCOND_LT, real(1.0)}, {nullptr, SELCOND_AND, nullptr}, {"Id", SELCOND_GT, number(0)}});
    const std::vector<int64_t> before = {5, 6};
    for (const bool allLoaded : {false, true})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (allLoaded ? ", all loaded" : ""));
            AE_SetAllLoaded(element_, allLoaded ? TRUE : FALSE);
            EXPECT_EQ(run(selection), before);
            c.change();
            EXPECT_EQ(run(selection), c.found);
            c.undo();
            EXPECT_EQ(run(selection), before);
        }
    AE_SetAllLoaded(element_, FALSE);
    releaseRef(selection);
}

// The keys of a sort over several hundred instances are read in batches:
// each instance keeps its own key (values in order, equal ones in the pool's
// order, undefined ones after them ascending and before them descending),
// whether the values are read in place or through the getters.
TEST_F(SelectionEvalTest, SortAcrossBatches)
{
    struct Row {
        int64_t id;
        double value;  // < 0: undefined
    };
    std::vector<Row> rows = {{1, 1.0}, {2, 1.5}, {3, 2.25}, {4, -1.0}, {5, 0.5}, {6, 0.75}};
    for (int64_t id = 10; id < 310; ++id) {
        const double value = id % 23 == 0 ? -1.0 : static_cast<double>((id * 37) % 101);
        InstElem *instance = make(id, "many");
        if (value >= 0)
            set(instance, kValue, &value);
        ASSERT_TRUE(AE_AddInstElem(element_, instance, TRUE));
        releaseRef(instance);
        rows.push_back({id, value});
    }
    ApplAttr *attribute = AE_GetApplAttrByPos(element_, kValue);
    for (const uint8_t ascending : {1, 0})
        for (const bool multi : {false, true}) {
            SCOPED_TRACE(std::string(ascending ? "ascending" : "descending") + (multi ? ", multi-threaded" : ""));
            // Undefined values rank after every value.
            auto compare = [](const Row &x, const Row &y) {
                if ((x.value < 0) != (y.value < 0))
                    return x.value < 0 ? 1 : -1;
                return x.value < y.value ? -1 : (y.value < x.value ? 1 : 0);
            };
            std::vector<Row> sorted = rows;
            std::stable_sort(sorted.begin(), sorted.end(), [&](const Row &x, const Row &y) {
                return ascending ? compare(x, y) < 0 : compare(x, y) > 0;
            });
            std::vector<int64_t> expected;
            for (const Row &r : sorted)
                expected.push_back(r.id);
            Selection *selection = query({});
            const SelectOrder order{attribute, ascending};
            ASSERT_TRUE(SEL_AppendSortOrder(selection, &order));
            const ivbool wasMulti = isMultithreaded();
            SetMultithreaded(multi ? TRUE : wasMulti);
            EXPECT_EQ(run(selection), expected);
            // What the pass left with this thread is given up in the mode it
            // was taken in, not by a later test's detach.
            if (multi)
                ThreadDetach();
            SetMultithreaded(wasMulti);
            releaseRef(selection);
        }
    releaseRef(attribute);
}

// In multi-threaded mode a selection reads the values in place as well: it
// takes the element and its pool once for the pass, not each instance's
// attributes for each value, so the objects it attaches do not grow with
// the pool.  The answers stay those of single-threaded mode.
TEST_F(SelectionEvalTest, MultiThreadedPassAttachesPerPassNotPerValue)
{
    ApplAttr *value = AE_GetApplAttrByPos(element_, kValue);
    struct Case {
        const char *what;
        int32_t joint;
        bool sorted;
    };
    const Case cases[] = {
        {"and", SELCOND_AND, false},
        {"or", SELCOND_OR, false},
        {"and, sorted", SELCOND_AND, true},
        {"or, sorted", SELCOND_OR, true},
    };
    // A pool of about 100 and of about 1,000 instances: the attaches of a
    // run stay below what one attach per instance would make of the smaller.
    int64_t next = 10;
    for (const int64_t size : {100, 1000}) {
        for (; next < 10 + size; ++next) {
            InstElem *instance = make(next, "many");
            const double v = static_cast<double>((next * 37) % 101);
            set(instance, kValue, &v);
            ASSERT_TRUE(AE_AddInstElem(element_, instance, TRUE));
            releaseRef(instance);
        }
        for (const bool allLoaded : {false, true}) {
            AE_SetAllLoaded(element_, allLoaded ? TRUE : FALSE);
            for (size_t i = 0; i < std::size(cases); ++i) {
                const Case &c = cases[i];
                SCOPED_TRACE(std::string(c.what) + ", pool of " + std::to_string(size + 6) +
                             (allLoaded ? ", all loaded" : ""));
                Selection *selection = query(
                    {{"Value", SELCOND_LT, real(20)}, {nullptr, c.joint, nullptr}, {"Id", SELCOND_GT, number(50)}});
                if (c.sorted) {
                    const SelectOrder order{value, 0};
                    ASSERT_TRUE(SEL_AppendSortOrder(selection, &order));
                }
                const std::vector<int64_t> single = run(selection);
                const ivbool wasMulti = isMultithreaded();
                SetMultithreaded(TRUE);
                const uint64_t before = ivrel::attach_appends();
                const std::vector<int64_t> multi = run(selection);
                const uint64_t attached = ivrel::attach_appends() - before;
                ThreadDetach();
                SetMultithreaded(wasMulti);
                EXPECT_EQ(multi, single);
                EXPECT_FALSE(single.empty());
                EXPECT_LE(attached, 32u);
                // The result column of the values is read so as well.
                ASSERT_TRUE(SEL_AppendSelectedAttr(selection, value));
                SetMultithreaded(TRUE);
                const uint64_t beforeColumns = ivrel::attach_appends();
                ObjectList *listed = SEL_Execute(selection, element_, TRUE);
                const uint64_t attachedColumns = ivrel::attach_appends() - beforeColumns;
                ThreadDetach();
                SetMultithreaded(wasMulti);
                EXPECT_EQ(ObjectListGetCount(listed), static_cast<int32_t>(single.size()));
                ObjectListDelete(listed);
                EXPECT_LE(attachedColumns, 32u);
                AE_SetSelection(element_, nullptr);
                AE_ResetSelectInstElem(element_);
                releaseRef(selection);
            }
        }
    }
    AE_SetAllLoaded(element_, FALSE);
    releaseRef(value);
    // The detaches in multi-threaded mode may have started the delete
    // thread: it ends with the test, which the next one expects.
    ivrel::stop_delete_thread();
    ivrel::drop_delete_queue();
}

// In multi-threaded mode an instance whose attributes another thread holds
// is read once that thread gives them up: the pass sees the value that
// thread leaves, not one it set on the way.
TEST_F(SelectionEvalTest, MultiThreadedPassWaitsForAThreadWorkingOnAnInstance)
{
    SetMultithreaded(TRUE);
    InstElem *target = AE_GetAvailableInstElemById(element_, make_id(1));
    ASSERT_NE(target, nullptr);
    Collection *attributes = ivrel::instance_attributes(target);
    std::atomic<bool> holding{false};
    std::thread worker([&] {
        AttachObject(attributes);
        InstAttr *value = IE_GetInstAttrByPos(target, kValue);
        const double passing = 100.0, left = 0.25;
        IA_SetValue(value, &passing);
        holding = true;
        threadsleep(200);
        IA_SetValue(value, &left);
        releaseRef(value);
        ThreadEnd();
    });
    while (!holding)
        std::this_thread::yield();
    Selection *selection = query({{"Value", SELCOND_LT, real(1.0)}});
    EXPECT_EQ(run(selection), (std::vector<int64_t>{1, 5, 6}));
    worker.join();
    releaseRef(selection);
    releaseRef(target);
    ThreadDetach();
    SetMultithreaded(FALSE);
}

// A text operand that the condition reads as a number of the attribute's
// type must be one: otherwise the listing fails with the report that names
// the text and the attribute, wherever the condition stands (first, after
// another, in a group, negated, in a set), through SEL_Execute and through
// AE_ListInstElems under a selection or a select item alone.  A text that is
// a value compares as that value.
TEST_F(SelectionEvalTest, TextOperandsThatAreNoValueRefuseTheListing)
{
    const int32_t NOT = SELCOND_NOT, AND = SELCOND_AND, OPEN = SELCOND_OPEN, CLOSE = SELCOND_CLOSE;
    const char packed[] = "1\0yes\0";
    void *texts = keep(SEQ_Create(DT_STRING, 2, packed, nullptr, 0));
    struct Case {
        const char *what;
        std::vector<Item> items;
        std::string parameter;
    };
    const std::string fast = "Unable to convert the value <fast> for the attribute <Value>";
    const Case cases[] = {
        {"alone", {{"Value", SELCOND_EQ, text("fast")}}, fast},
        {"with a unit",
         {{"Value", SELCOND_GT, text("1.5 m")}},
         "Unable to convert the value <1.5 m> for the attribute <Value>"},
        {"after another condition",
         {{"Id", SELCOND_LT, number(4)}, {nullptr, AND, nullptr}, {"Value", SELCOND_LT, text("fast")}},
         fast},
        {"in a group",
         {{nullptr, OPEN, nullptr}, {"Value", SELCOND_EQ, text("fast")}, {nullptr, CLOSE, nullptr}},
         fast},
        {"negated", {{nullptr, NOT, nullptr}, {"Value", SELCOND_EQ, text("fast")}}, fast},
        {"in a set", {{"Flag", SELCOND_INSET, texts}}, "Unable to convert the value <yes> for the attribute <Flag>"},
        {"complex", {{"Pair", SELCOND_EQ, text("5 x")}}, "Unable to convert the value <5 x> for the attribute <Pair>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (bool listed : {false, true}) {
            SCOPED_TRACE(listed ? "AE_ListInstElems" : "SEL_Execute");
            Selection *selection = query(c.items);
            ERR_Reset();
            ObjectList *found = nullptr;
            if (listed) {
                ASSERT_TRUE(AE_SetSelection(element_, selection));
                found = AE_ListInstElems(element_);
            } else {
                found = SEL_Execute(selection, element_, FALSE);
            }
            EXPECT_EQ(found, nullptr);
            ObjectListDelete(found);
            EXPECT_EQ(ERR_GetLast(), AO_IMPLEMENTATION_PROBLEM);
            EXPECT_EQ(last_parameter(), c.parameter);
            AE_SetSelection(element_, nullptr);
            AE_ResetSelectInstElem(element_);
            releaseRef(selection);
        }
    }
    // The select item alone.
    ASSERT_TRUE(AE_SelectInstElem(element_, "Value", SELCOND_GT, text("fast")));
    ERR_Reset();
    EXPECT_EQ(AE_ListInstElems(element_), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_IMPLEMENTATION_PROBLEM);
    EXPECT_EQ(last_parameter(), fast);
    AE_ResetSelectInstElem(element_);

    // Texts that are values.
    Selection *above = query({{"Value", SELCOND_GT, text(" 1.25 ")}});
    EXPECT_EQ(run(above), (std::vector<int64_t>{2, 3}));
    releaseRef(above);
    Selection *flags = query({{"Flag", SELCOND_EQ, text("TRUE")}});
    EXPECT_EQ(run(flags), (std::vector<int64_t>{1, 3, 5}));
    releaseRef(flags);
}

// A driver that loads the element's rows as a storage driver does: an
// instance made of each stored row (id, name, value, count; every 23rd row
// without a count), pooled.  Asked to load one instance, it has nothing
// more to give.
struct StoredRows {
    static constexpr int32_t kRows = 600;
    static ivbool get_object(Environment *, void *object)
    {
        if (getObjType(object) != OBJ_APPLELEM)
            return TRUE;
        auto *element = static_cast<ApplElem *>(object);
        char name[32];
        for (int32_t i = 1; i <= kRows; ++i) {
            std::snprintf(name, sizeof name, "row%04d", i);
            const double value = static_cast<double>((i * 37) % 101);
            const int32_t count = i % 7;
            const void *values[] = {nullptr, name, &value, i % 23 == 0 ? nullptr : &count};
            InstElem *instance = AE_CreateStoredInstElem(element, T_LONGLONG{static_cast<uint32_t>(i), 0}, values, 4);
            uint8_t added = 0;
            const bool pooled = instance && AE_AddInstElemReq(element, instance, TRUE, &added);
            releaseRef(instance);
            if (!pooled)
                return FALSE;
        }
        return TRUE;
    }
};

// Selections over a freshly loaded pool (conditions joined by AND and OR,
// NOT, null tests, sorts, result columns; in single- and multi-threaded
// mode, with and without every stored instance pooled) read the values from
// the stored rows: not one attribute object is made, and the answers are
// those over the same pool once its attributes are made.
TEST_F(SelectionEvalTest, SelectionsOverALoadedPoolMakeNoAttribute)
{
    ApplElem *rows = element("Rows");
    attribute(rows, "Count", nullptr, DT_LONG);
    static const DriverTable table{"storedRows", {},      nullptr, nullptr, &StoredRows::get_object,
                                   nullptr,      nullptr, nullptr};
    AsamC *root = AC_Create(nullptr);
    Driver *driver = DRV_Create(&table);
    ASSERT_NE(driver, nullptr);
    AE_SetDriver(rows, driver);
    ERR_Reset();  // the root's report of its missing catalog
    ASSERT_TRUE(AE_LoadInstances(rows, FALSE)) << last_report();
    ApplAttr *name = AE_GetApplAttrByPos(rows, kName);
    ApplAttr *value = AE_GetApplAttrByPos(rows, kValue);
    ApplAttr *count = AE_GetApplAttrByPos(rows, 3);
    const int32_t NOT = SELCOND_NOT, AND = SELCOND_AND, OR = SELCOND_OR;
    struct Case {
        const char *what;
        std::vector<Item> items;
        ApplAttr *sortBy;
        uint8_t ascending;
    };
    const Case cases[] = {
        {"and",
         {{"Value", SELCOND_LT, real(20)}, {nullptr, AND, nullptr}, {"Id", SELCOND_GT, number(200)}},
         nullptr,
         1},
        {"or",
         {{"Value", SELCOND_LT, real(20)}, {nullptr, OR, nullptr}, {"Name", SELCOND_EQ, text("row0500")}},
         nullptr,
         1},
        {"null or not",
         {{"Count", SELCOND_IS_NULL, nullptr},
          {nullptr, OR, nullptr},
          {nullptr, NOT, nullptr},
          {"Count", SELCOND_LT, number(3)}},
         nullptr,
         1},
        {"sorted",
         {{"Count", SELCOND_GT, number(1)}, {nullptr, AND, nullptr}, {"Value", SELCOND_LT, real(50)}},
         value,
         0},
        {"sorted by a value some lack", {{"Id", SELCOND_LT, number(300)}}, count, 1},
        {"sorted by text", {{"Value", SELCOND_GT, real(90)}}, name, 0},
    };
    // Per case and mode: the ids found, then the result columns (name,
    // value) with their flags.
    auto run_all = [&] {
        std::vector<std::string> found;
        for (const int mode : {0, 1, 2})
            for (const Case &c : cases) {
                Selection *selection = query(c.items);
                if (c.sortBy) {
                    const SelectOrder order{c.sortBy, c.ascending};
                    EXPECT_TRUE(SEL_AppendSortOrder(selection, &order));
                }
                EXPECT_TRUE(SEL_AppendSelectedAttr(selection, name));
                EXPECT_TRUE(SEL_AppendSelectedAttr(selection, value));
                AE_SetAllLoaded(rows, mode > 0 ? TRUE : FALSE);
                const ivbool wasMulti = isMultithreaded();
                SetMultithreaded(mode == 2 ? TRUE : wasMulti);
                ObjectList *listed = SEL_Execute(selection, rows, TRUE);
                if (mode == 2)
                    ThreadDetach();
                SetMultithreaded(wasMulti);
                std::string text = std::string(c.what) + " (mode " + std::to_string(mode) + "):";
                for (int32_t i = 0; i < ObjectListGetCount(listed); ++i)
                    text += " " + std::to_string(id_of(static_cast<InstElem *>(listed->objects[i])));
                for (int32_t column = 0; column < SEL_GetSelectAttrValueCount(selection); ++column) {
                    const SelectAttrValue *values = SEL_GetSelectAttrValue(selection, column);
                    text += " |";
                    for (int32_t i = 0; values && i < SEQ_GetCount(values->values); ++i) {
                        const void *element = SEQ_GetElement(values->values, i);
                        text += " ";
                        if (!element)
                            text += "-";
                        else if (values->dataType == DT_STRING)
                            text += static_cast<const char *>(element);
                        else
                            text += std::to_string(*static_cast<const double *>(element));
                        if (values->flags)
                            text += "/" + std::to_string(ShortStreamGetElement(values->flags, i));
                    }
                }
                EXPECT_GT(ObjectListGetCount(listed), 0) << text;
                found.push_back(text);
                ObjectListDelete(listed);
                AE_SetSelection(rows, nullptr);
                AE_ResetSelectInstElem(rows);
                releaseRef(selection);
            }
        return found;
    };
    const uint64_t before = ivrel::deferred_attributes_made();
    const std::vector<std::string> fromRows = run_all();
    EXPECT_EQ(ivrel::deferred_attributes_made(), before);
    EXPECT_FALSE(ERR_isOccured()) << last_report();

    // The same selections once every instance's attributes are made.
    Collection *pool = AE_GetPool(rows);
    ASSERT_EQ(COL_GetCount(pool), StoredRows::kRows);
    int32_t members = 0;
    void *const *instances = ivrel::collection_members(pool, members, true);
    for (int32_t i = 0; i < members; ++i) {
        auto *instance = static_cast<InstElem *>(instances[i]);
        EXPECT_TRUE(ivrel::attributes_deferred(instance));
        EXPECT_NE(ivrel::instance_attributes(instance), nullptr);
    }
    releaseRef(pool);
    EXPECT_EQ(ivrel::deferred_attributes_made(), before + StoredRows::kRows);
    const std::vector<std::string> fromAttributes = run_all();
    ASSERT_EQ(fromRows.size(), fromAttributes.size());
    for (size_t i = 0; i < fromRows.size(); ++i)
        EXPECT_EQ(fromRows[i], fromAttributes[i]);

    AE_SetAllLoaded(rows, FALSE);
    releaseRef(count);
    releaseRef(value);
    releaseRef(name);
    AE_ReLoadInstances(rows, FALSE);
    AE_SetDriver(rows, nullptr);
    releaseRef(driver);
    releaseRef(root);
    // The detaches in multi-threaded mode may have started the delete
    // thread: it ends with the test, which the next one expects.
    ivrel::stop_delete_thread();
    ivrel::drop_delete_queue();
}

// A driver whose load stops with a failure after half of the rows are
// pooled (a store that cannot be read to the end).
struct HalfRows {
    static ivbool get_object(Environment *, void *object)
    {
        if (getObjType(object) != OBJ_APPLELEM)
            return TRUE;
        auto *element = static_cast<ApplElem *>(object);
        char name[32];
        for (int32_t i = 1; i <= StoredRows::kRows / 2; ++i) {
            std::snprintf(name, sizeof name, "row%04d", i);
            const double value = static_cast<double>((i * 37) % 101);
            const void *values[] = {nullptr, name, &value};
            InstElem *instance = AE_CreateStoredInstElem(element, T_LONGLONG{static_cast<uint32_t>(i), 0}, values, 3);
            uint8_t added = 0;
            const bool pooled = instance && AE_AddInstElemReq(element, instance, TRUE, &added);
            releaseRef(instance);
            if (!pooled)
                return FALSE;
        }
        ERR_Put(AO_CONNECTION_LOST, __FILE__, "", __LINE__, "disk I/O error");
        return FALSE;
    }
};

// A selection whose load of the element failed answers no part of the
// rows: it fails with the load's report, also when the failed load left
// instances in the pool.
TEST_F(SelectionEvalTest, AFailedLoadAnswersNoRows)
{
    ApplElem *rows = element("Rows");
    static const DriverTable table{"halfRows", {}, nullptr, nullptr, &HalfRows::get_object, nullptr, nullptr, nullptr};
    AsamC *root = AC_Create(nullptr);
    Driver *driver = DRV_Create(&table);
    ASSERT_NE(driver, nullptr);
    AE_SetDriver(rows, driver);
    ERR_Reset();  // the root's report of its missing catalog
    Selection *selection = query({{"Value", SELCOND_LT, real(20)}});
    ObjectList *listed = SEL_Execute(selection, rows, TRUE);
    EXPECT_EQ(listed, nullptr) << ObjectListGetCount(listed) << " rows answered";
    ObjectListDelete(listed);
    EXPECT_EQ(ERR_GetLast(), AO_CONNECTION_LOST);
    AE_SetSelection(rows, nullptr);
    AE_ResetSelectInstElem(rows);
    releaseRef(selection);
    AE_ReLoadInstances(rows, FALSE);
    AE_SetDriver(rows, nullptr);
    releaseRef(driver);
    releaseRef(root);
}

}  // namespace

}  // namespace selection_eval_test
