// Selections evaluated by the SQLite driver in SQL (the default word, with
// 0x4) against the kernel's own evaluation over the same store (the
// service's DRIVER_SELECTION declaring less): the same instances for every
// condition list, and the same order for a sort key of distinct values.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "driver_model_test.h"
#include "driver_test_support.h"
#include "store_selection.h"
#include "ivrel_collection.h"
#include "ivrel_generic.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_selection.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"
#include "ivrel_stream.h"
#include "ivrel_value_compare.h"

namespace driver_selection_test {

namespace {

using namespace sqdrvtest;

// Sample has attributes of many value types, from whole numbers, reals, text and dates to
// enumeration, id and complex, so the condition lists below can reach the comparison rules of
// each. Of the attributes tested only name is obligatory; the others may be NULL, which the
// IS_NULL, NOT and NOTINSET cases depend on. The column names in the INSERT statements must match
// these attributes.
constexpr const char *kModel = R"(
enum grade id 2
  item 1 good
  item 2 bad

element Env base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50 obligatory

element Sample base AoAny id 5 table SAMPLE
  attribute id type longlong base id column ID
  attribute name type string base name length 50 obligatory
  attribute count type long
  attribute small type short
  attribute flag type boolean
  attribute level type enum enum grade
  attribute ratio type double
  attribute scale type float
  attribute stamp type date
  attribute code type string length 20
  attribute tag type id
  attribute wave type complex
)";

// The expected ids in cases() and in the sort test are worked out by hand from these rows, so
// changing one value means checking every list that reads its column. Gaps are deliberate parts of
// the data: row 3 has no ratio, row 5 no count, and rows 1 and 4 share one wave value, which is
// why a complex equality finds both.
constexpr const char *kRows = R"sql(
INSERT INTO SAMPLE (ID, name, count, small, flag, level, ratio, scale, stamp, code, tag, wave) VALUES
  (1, 'alpha', 5, 1, 1, 1, 0.5, 1.5, '20200101000000', 'Ab', 10, x'0000803F00000040'),
  (2, 'Beta', -3, 2, 0, 2, 2.25, 2.5, '20210615120000', NULL, NULL, x'0000803F00004040'),
  (3, 'alpine', 5, NULL, 1, 1, NULL, 0.25, NULL, 'ab', 30, x'0000404000000040'),
  (4, 'gamma', 100, 7, 0, NULL, -1.0, NULL, '20191231235959', 'AB', 40, x'0000803F00000040'),
  (5, 'delta', NULL, -2, NULL, 2, 3.0, 3.5, '20220101000000', 'b*', 50, NULL),
  (6, 'ALPHA', 0, 0, 1, 1, 0.0, 0.0, '20200101000000', 'zz', NULL, x'0000000000000000'),
  (7, 'epsilon', 42, 3, 0, 2, 10.5, 1.25, '20230303030303', '', 70, x'000000400000803F'),
  (8, 'zeta', 5, 5, 1, 1, 7.75, 9.5, NULL, 'A?', 80, NULL);
)sql";

// One item of a condition list: an operator (no name, no operand) or a
// condition with its operand made fresh for each selection.
struct Item {
    const char *name = nullptr;
    int32_t code = 0;
    // Empty means the item carries no operand. Otherwise each call returns a new reference that
    // the caller must release, so one Item can be used for several selections without them sharing
    // an operand object.
    std::function<void *()> operand;
};

// An operator is told from a condition only by its missing name. The case "a condition without
// attribute lists all" uses cond() with a null name and so builds the same shape with a comparison
// code in it.
Item op(int32_t code) { return Item{nullptr, code, {}}; }
Item cond(const char *name, int32_t code, std::function<void *()> operand = {})
{
    return Item{name, code, std::move(operand)};
}

// The value is captured by copy, and the address given to GEN_Create points into the closure, so
// it stays valid however late the operand is made. The other scalar makers follow the same
// pattern.
std::function<void *()> lng(int32_t v)
{
    return [v] { return static_cast<void *>(GEN_Create(DT_LONG, &v, nullptr)); };
}
// Splits the number into its low and high 32-bit words, the reverse of id_of. For 0x100000005 the
// low word is 5 and the high word 1, which is how the case on a 32-bit attribute comes to match
// count 5.
std::function<void *()> wide(int64_t v)
{
    return [v] {
        const T_LONGLONG w{static_cast<uint32_t>(v), static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32)};
        return static_cast<void *>(GEN_Create(DT_LONGLONG, &w, nullptr));
    };
}
std::function<void *()> dbl(double v)
{
    return [v] { return static_cast<void *>(GEN_Create(DT_DOUBLE, &v, nullptr)); };
}
// Only the pointer is captured, not the text, so the argument must outlive every use of the
// closure. The callers here pass string literals; a temporary std::string would leave it dangling.
std::function<void *()> str(const char *v)
{
    return [v] { return static_cast<void *>(GEN_Create(DT_STRING, v, nullptr)); };
}
std::function<void *()> cplx(float re, float im)
{
    return [re, im] {
        const IvrelComplex c{re, im};
        return static_cast<void *>(GEN_Create(DT_COMPLEX, &c, nullptr));
    };
}
// The closure owns its copy of the values, so the pointer passed to SEQ_Create is valid during the
// call. An empty vector gives a sequence of count 0, which is how longs({}) below states the empty
// set.
std::function<void *()> cplxs(std::vector<IvrelComplex> v)
{
    return [v] {
        return static_cast<void *>(SEQ_Create(DT_COMPLEX, static_cast<int32_t>(v.size()), v.data(), nullptr, 0));
    };
}
std::function<void *()> longs(std::vector<int32_t> v)
{
    return
        [v] { return static_cast<void *>(SEQ_Create(DT_LONG, static_cast<int32_t>(v.size()), v.data(), nullptr, 0)); };
}
std::function<void *()> texts(std::vector<std::string> v)
{
    // The texts are laid end to end, each closed by a NUL, and the count tells how many there are:
    // "ab" and "zz" become six bytes with count 2. Without the explicit NUL after each text
    // neighbouring values would run together. The buffer lives only until this call returns.
    return [v] {
        std::string packed;
        for (const std::string &t : v)
            packed += t + '\0';
        return static_cast<void *>(SEQ_Create(DT_STRING, static_cast<int32_t>(v.size()), packed.data(), nullptr, 0));
    };
}

// A selection of the items (and the sort order, when an attribute is given).
Held<Selection> make_selection(const std::vector<Item> &items, ApplAttr *sort = nullptr, bool ascending = true)
{
    // Items are appended in list order, which matters because the conditions are evaluated from
    // left to right.
    Held<Selection> selection{SEL_Create("test")};
    for (const Item &item : items) {
        // The operand is made here, once per selection, and the reference from the factory is
        // given back right after the append. A factory that hands out an existing object must
        // therefore raise its reference count first, as the sub-query test does.
        void *operand = item.operand ? item.operand() : nullptr;
        EXPECT_TRUE(SEL_AppendItem(selection.get(), item.name, item.code, operand));
        if (operand)
            releaseRef(operand);
    }
    if (sort) {
        // The sort order is a local passed by address, with the direction turned into 1 for
        // ascending and 0 for descending.
        SelectOrder order{sort, static_cast<uint8_t>(ascending ? 1 : 0)};
        EXPECT_TRUE(SEL_AppendSortOrder(selection.get(), &order));
    }
    return selection;
}

int64_t id_of(InstElem *instance)
{
    // The high word is widened to 64 bits before the shift, since shifting a 32-bit value by 32 is
    // undefined. High 1 and low 3 give 4294967299, an id of the size the large-set tests use.
    const T_LONGLONG id = IE_GetId(instance);
    return static_cast<int64_t>((static_cast<uint64_t>(id.high) << 32) | id.low);
}

// The ids of a listing in its order (empty for none); the list is deleted.
std::vector<int64_t> listed(ObjectList *list)
{
    // A null list skips the loop and gives no ids, so a refused listing and an empty one look
    // alike to callers. Tests that must tell them apart call AE_ListInstElems themselves. The ids
    // are copied out before the list is deleted.
    std::vector<int64_t> ids;
    for (int32_t i = 0; list && i < list->count; ++i)
        ids.push_back(id_of(static_cast<InstElem *>(list->objects[i])));
    ObjectListDelete(list);
    return ids;
}

// Takes a copy and orders it by id, for comparisons where the listing order is not under test. The
// sort tests leave this out, because it would hide a wrong order.
std::vector<int64_t> sorted(std::vector<int64_t> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The words compared: the driver evaluates (default), the kernel evaluates
// over what the driver loads by select item, the kernel filters everything.
constexpr const char *kDriver = "";
constexpr const char *kKernel = "DRIVER_SELECTION = 0x2800\n";
constexpr const char *kKernelFilters = "DRIVER_SELECTION = 1\n";

// Each test starts from a store holding kModel and kRows and opens its own sessions on it,
// differing only in the DRIVER_SELECTION setting. Tests that need other rows change the store
// before they open a session.
class SqliteDriverSelection : public SeededStoreTest {
protected:
    SqliteDriverSelection() : SeededStoreTest(kModel, kRows) {}

    // The listing of the element under the selection, from an empty pool;
    // the pool's size after it in pooled.
    static std::vector<int64_t> list(ApplElem *element, Selection *selection, int32_t *pooled = nullptr)
    {
        // The order of these steps matters. The pool is emptied first, so that its later size
        // counts only what this listing loaded, and the selection is set before anything is
        // listed.
        EXPECT_TRUE(AE_ReLoadInstances(element, 0));
        EXPECT_TRUE(AE_SetSelection(element, selection));
        std::vector<int64_t> ids = listed(AE_ListInstElems(element));
        // The pool is counted while the selection is still set and before the element is reset, so
        // the number belongs to this listing alone. An element without a pool counts as 0.
        if (pooled) {
            Held<Collection> pool{AE_GetPool(element)};
            *pooled = pool ? COL_GetCount(pool.get()) : 0;
        }
        // The element outlives the call and is used again for the next case, so both the selection
        // and the select item are cleared. This also lets callers pass a temporary selection,
        // which is destroyed once the call's full expression ends.
        AE_SetSelection(element, nullptr);
        AE_ResetSelectInstElem(element);
        return ids;
    }
};

// The ids must be written in ascending order, because they are compared with a sorted listing.
struct Case {
    const char *what;
    std::vector<Item> items;
    std::vector<int64_t> ids;
};

// The table is built once, on the first call, and shared afterwards. It holds operand factories
// and no operands, so nothing in it belongs to a particular session.
const std::vector<Case> &cases()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In "left to right without precedence", count = 5 gives 1, 3, 8, OR count = 0 adds 6, and AND
    // ratio > 0.25 leaves 1 and 8, as row 3 has no ratio and row 6 has 0.0. If AND bound tighter
    // the answer would be 1, 3, 8. A comparison with a missing value is false, so NOT makes it
    // true: row 3 passes NOT ratio > 1.0. NOTINSET and NEQ are conditions of their own and pass
    // only defined values.
    static const std::vector<Case> table = {
        {"equality", {cond("count", SELCOND_EQ, lng(5))}, {1, 3, 8}},
        {"range",
         {cond("count", SELCOND_GTE, lng(0)), op(SELCOND_AND), cond("count", SELCOND_LT, lng(42))},
         {1, 3, 6, 8}},
        {"left to right without precedence",
         {cond("count", SELCOND_EQ, lng(5)), op(SELCOND_OR), cond("count", SELCOND_EQ, lng(0)), op(SELCOND_AND),
          cond("ratio", SELCOND_GT, dbl(0.25))},
         {1, 8}},
        {"a condition without operator replaces",
         {cond("count", SELCOND_EQ, lng(5)), cond("count", SELCOND_EQ, lng(0))},
         {6}},
        {"NOT negates the next condition",
         {cond("count", SELCOND_EQ, lng(5)), op(SELCOND_AND), op(SELCOND_NOT), cond("ratio", SELCOND_GT, dbl(1.0))},
         {1, 3}},
        {"NOT negates the next group",
         {op(SELCOND_NOT), op(SELCOND_OPEN), cond("count", SELCOND_EQ, lng(5)), op(SELCOND_OR),
          cond("small", SELCOND_GT, lng(2)), op(SELCOND_CLOSE)},
         {2, 5, 6}},
        {"NOT NOT", {op(SELCOND_NOT), op(SELCOND_NOT), cond("count", SELCOND_EQ, lng(5))}, {1, 3, 8}},
        {"nested groups",
         {op(SELCOND_OPEN), op(SELCOND_OPEN), cond("level", SELCOND_EQ, lng(2)), op(SELCOND_CLOSE), op(SELCOND_CLOSE)},
         {2, 5, 7}},
        {"a group first, then AND",
         {op(SELCOND_OPEN), cond("count", SELCOND_EQ, lng(100)), op(SELCOND_OR), cond("count", SELCOND_EQ, lng(42)),
          op(SELCOND_CLOSE), op(SELCOND_AND), cond("small", SELCOND_GT, lng(3))},
         {4}},
        {"OPEN without CLOSE takes the rest",
         {cond("count", SELCOND_EQ, lng(100)), op(SELCOND_OR), op(SELCOND_OPEN),
          cond("name", SELCOND_LIKE, str("alp*")), op(SELCOND_AND), cond("flag", SELCOND_EQ, lng(1))},
         {1, 3, 4}},
        {"an empty group lists under the last condition",
         {cond("count", SELCOND_EQ, lng(5)), op(SELCOND_AND), op(SELCOND_OPEN), op(SELCOND_CLOSE)},
         {1, 3, 8}},
        {"texts in byte order", {cond("name", SELCOND_LT, str("alpine"))}, {1, 2, 6}},
        {"case-blind equality", {cond("name", SELCOND_CI_EQ, str("alpha"))}, {1, 6}},
        {"case-blind order", {cond("code", SELCOND_CI_GT, str("ab"))}, {5, 6}},
        {"wildcards", {cond("code", SELCOND_LIKE, str("A?"))}, {1, 4, 8}},
        {"case-blind wildcards", {cond("name", SELCOND_CI_LIKE, str("ALP*"))}, {1, 3, 6}},
        {"NOTLIKE", {cond("name", SELCOND_NOTLIKE, str("*a"))}, {3, 6, 7}},
        {"in a set of numbers", {cond("count", SELCOND_INSET, longs({5, 42, 7}))}, {1, 3, 7, 8}},
        {"not in a set: only defined values", {cond("count", SELCOND_NOTINSET, longs({5, 42}))}, {2, 4, 6}},
        {"case-blind in a set of texts", {cond("code", SELCOND_CI_INSET, texts({"ab", "zz"}))}, {1, 3, 4, 6}},
        {"case-blind not in a set", {cond("code", SELCOND_CI_NOTINSET, texts({"ab"}))}, {5, 6, 7, 8}},
        {"not in an empty set", {cond("count", SELCOND_NOTINSET, longs({}))}, {1, 2, 3, 4, 6, 7, 8}},
        {"is null", {cond("ratio", SELCOND_IS_NULL)}, {3}},
        {"is not null", {cond("code", SELCOND_IS_NOT_NULL)}, {1, 3, 4, 5, 6, 7, 8}},
        {"NOT is null", {op(SELCOND_NOT), cond("stamp", SELCOND_IS_NULL)}, {1, 2, 4, 5, 6, 7}},
        {"enumeration as its number", {cond("level", SELCOND_GT, lng(1))}, {2, 5, 7}},
        {"boolean as 0 or 1", {cond("flag", SELCOND_EQ, lng(7))}, {1, 3, 6, 8}},
        {"boolean below 1", {cond("flag", SELCOND_LT, lng(1))}, {2, 4, 7}},
        {"a real operand of a whole number is cut", {cond("count", SELCOND_EQ, dbl(5.9))}, {1, 3, 8}},
        {"a text operand is converted", {cond("small", SELCOND_GT, str("2"))}, {4, 7, 8}},
        {"a 64-bit operand of a 32-bit value by its low word",
         {cond("count", SELCOND_EQ, wide(0x100000005LL))},
         {1, 3, 8}},
        {"single precision", {cond("scale", SELCOND_GT, dbl(1.4))}, {1, 2, 5, 8}},
        {"dates by time", {cond("stamp", SELCOND_LT, str("20200601000000"))}, {1, 4, 6}},
        {"a date condition with a SQL one",
         {cond("stamp", SELCOND_GTE, str("20210101000000")), op(SELCOND_OR), cond("count", SELCOND_EQ, lng(0))},
         {2, 5, 6, 7}},
        {"NaN equals nothing", {cond("ratio", SELCOND_EQ, dbl(nan))}, {}},
        {"ids as their number", {cond("tag", SELCOND_GT, lng(40))}, {5, 7, 8}},
        {"ids in a set", {cond("tag", SELCOND_INSET, longs({10, 30, 99}))}, {1, 3}},
        {"an id against a text", {cond("tag", SELCOND_EQ, str("50"))}, {5}},
        {"ids not in a set: only defined values", {cond("tag", SELCOND_NOTINSET, longs({10, 30}))}, {4, 5, 7, 8}},
        {"complex equality by both parts", {cond("wave", SELCOND_EQ, cplx(1, 2))}, {1, 4}},
        {"complex inequality: only defined values", {cond("wave", SELCOND_NEQ, cplx(1, 2))}, {2, 3, 6, 7}},
        {"complex in a set", {cond("wave", SELCOND_INSET, cplxs({{1, 3}, {2, 1}, {9, 9}}))}, {2, 7}},
        {"complex not in a set", {cond("wave", SELCOND_NOTINSET, cplxs({{1, 2}}))}, {2, 3, 6, 7}},
        {"complex against a text", {cond("wave", SELCOND_EQ, str("3 2"))}, {3}},
        {"complex values have no order", {cond("wave", SELCOND_LT, cplx(5, 5))}, {}},
        {"no order, or another condition",
         {cond("wave", SELCOND_GTE, cplx(0, 0)), op(SELCOND_OR), cond("count", SELCOND_EQ, lng(0))},
         {6}},
        {"NOT of a condition without a rule",
         {op(SELCOND_NOT), cond("wave", SELCOND_GT, cplx(0, 0))},
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"NaN differs from every value", {cond("ratio", SELCOND_NEQ, dbl(nan))}, {1, 2, 4, 5, 6, 7, 8}},
        {"an unknown attribute leaves all",
         {cond("nosuch", SELCOND_EQ, lng(1)), op(SELCOND_AND), cond("count", SELCOND_EQ, lng(5))},
         {1, 3, 8}},
        {"a condition without attribute lists all", {cond(nullptr, SELCOND_EQ, lng(1))}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"nothing matches", {cond("count", SELCOND_EQ, lng(999))}, {}},
        {"a condition without operand holds nowhere", {cond("count", SELCOND_EQ)}, {}},
        {"a large set",
         {cond("count", SELCOND_INSET,
               [] {
                   // The set is 0, 21, 42 and so on up to 2079, with 100 added at the end. Of the
                   // stored counts it contains 0, 42 and 100, which are rows 6, 7 and 4.
                   std::vector<int32_t> many;
                   for (int32_t i = 0; i < 100; ++i)
                       many.push_back(i * 21);
                   many.push_back(100);
                   return longs(many)();
               })},
         {4, 6, 7}},
        {"sets beyond what one statement binds",
         {cond("count", SELCOND_NOTINSET,
               [] {
                   // Three sets hold 80000 values together. NOTINSET {7, 5} leaves rows 2, 4, 6
                   // and 7, small in {2} narrows that to row 2, and the OR with code 'zz' adds row
                   // 6. The repeated values keep the expected answer short while the operand count
                   // stays large.
                   std::vector<int32_t> many(40000, 7);
                   many.back() = 5;
                   return longs(many)();
               }),
          op(SELCOND_AND), cond("small", SELCOND_INSET, [] { return longs(std::vector<int32_t>(20000, 2))(); }),
          op(SELCOND_OR), cond("code", SELCOND_INSET, texts(std::vector<std::string>(20000, "zz")))},
         {2, 6}},
    };
    return table;
}

// Each case is compared with the hand-made ids in three sessions, so an error shared by the driver
// and the kernel still shows.
TEST_F(SqliteDriverSelection, DriverAndKernelGiveTheSameInstancesForEveryConditionList)
{
    auto driver = open(kDriver);
    auto kernel = open(kKernel);
    auto filters = open(kKernelFilters);
    // Without this bit the driver session would not evaluate selections in SQL, and the comparison
    // below would pass without testing that path. The test therefore stops here if it is not set.
    ASSERT_EQ(ENV_GetDriverSelection(driver->environment()) & 0x4, 0x4u);
    ApplElem *by_driver = driver->element("Sample");
    ApplElem *by_kernel = kernel->element("Sample");
    ApplElem *by_filters = filters->element("Sample");
    ASSERT_TRUE(by_driver && by_kernel && by_filters);
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.what);
        // Starts at -1, which no expected size can equal, so a count that was never written fails
        // the check.
        int32_t pooled = -1;
        const std::vector<int64_t> driven = sorted(list(by_driver, make_selection(c.items).get(), &pooled));
        EXPECT_EQ(driven, c.ids);
        // The driver loaded only what the selection admits.
        EXPECT_EQ(pooled, static_cast<int32_t>(c.ids.size()));
        // The pool size is checked for the driver session only. The kernel sessions may load more
        // instances than they list, since part or all of the filtering happens after loading.
        EXPECT_EQ(sorted(list(by_kernel, make_selection(c.items).get())), c.ids);
        EXPECT_EQ(sorted(list(by_filters, make_selection(c.items).get())), c.ids);
    }
}

// The listings are compared unsorted here. The keys are distinct because the order among equal
// keys is not part of what this test fixes.
TEST_F(SqliteDriverSelection, SortKeyOfDistinctValuesGivesTheKernelsOrder)
{
    auto driver = open(kDriver);
    auto kernel = open(kKernel);
    ApplElem *by_driver = driver->element("Sample");
    ApplElem *by_kernel = kernel->element("Sample");
    struct Sort {
        const char *attribute;
        bool ascending;
        std::vector<int64_t> ids;
    };
    // All instances but 5 (no count), sorted; instances without a value
    // come last ascending and first descending.
    const std::vector<Item> items = {cond("count", SELCOND_IS_NOT_NULL), op(SELCOND_OR),
                                     cond("ratio", SELCOND_IS_NULL)};
    // Names sort by byte, so capitals come before small letters: ALPHA (6), Beta (2), alpha (1),
    // alpine (3), epsilon (7), gamma (4), zeta (8). The ratios run -1, 0, 0.5, 2.25, 7.75, 10.5,
    // with row 3 as the one without a value, last ascending and first descending.
    for (const Sort &s : std::vector<Sort>{{"name", true, {6, 2, 1, 3, 7, 4, 8}},
                                           {"name", false, {8, 4, 7, 3, 1, 2, 6}},
                                           {"ratio", true, {4, 6, 1, 2, 8, 7, 3}},
                                           {"ratio", false, {3, 7, 8, 2, 1, 6, 4}}}) {
        SCOPED_TRACE(std::string(s.attribute) + (s.ascending ? " ascending" : " descending"));
        // An attribute belongs to the element of its own session, so each session looks up its own
        // and the sort key is never shared between them.
        Held<ApplAttr> on_driver{AE_GetApplAttrByName(by_driver, s.attribute, 0)};
        Held<ApplAttr> on_kernel{AE_GetApplAttrByName(by_kernel, s.attribute, 0)};
        ASSERT_TRUE(on_driver && on_kernel);
        EXPECT_EQ(list(by_driver, make_selection(items, on_driver.get(), s.ascending).get()), s.ids);
        EXPECT_EQ(list(by_kernel, make_selection(items, on_kernel.get(), s.ascending).get()), s.ids);
    }
    // A sort key of a type without an order orders nothing and is reported
    // (a warning), both ways.
    for (auto [element, setting] : {std::pair{by_driver, kDriver}, std::pair{by_kernel, kKernel}}) {
        SCOPED_TRACE(setting);
        Held<ApplAttr> tag{AE_GetApplAttrByName(element, "tag", 0)};
        // Clears earlier reports, so that the code and text checked below can only come from this
        // listing.
        ERR_Reset();
        // Sorted by id, because an attribute without an order promises none. What counts is that
        // the listing still succeeds with the full set of instances instead of coming back empty.
        EXPECT_EQ(sorted(list(element, make_selection(items, tag.get(), true).get())),
                  (std::vector<int64_t>{1, 2, 3, 4, 6, 7, 8}));
        EXPECT_EQ(last_report().code, AO_NOT_IMPLEMENTED);
        EXPECT_NE(last_report().parameter.find("at SEL_Order for attribute tag"), std::string::npos)
            << last_report().parameter;
    }
    // Without conditions the sort applies to every instance.
    Held<ApplAttr> name{AE_GetApplAttrByName(by_driver, "name", 0)};
    // Row 5, delta, was kept out of the lists above by their conditions. It now takes its place
    // between alpine (3) and epsilon (7).
    EXPECT_EQ(list(by_driver, make_selection({}, name.get(), true).get()),
              (std::vector<int64_t>{6, 2, 1, 3, 5, 7, 4, 8}));
}

// Reals that are not a number, as the driver keeps them (BLOBs of their
// bits, either sign): a condition in SQL answers as the kernel's comparison
// (against one operand no order condition holds for them but NEQ; against
// a list they are greater than every number), and a sort puts them after
// the numbers, equal among themselves, before the missing values.
constexpr const char *kNaNRows = R"sql(
DELETE FROM SAMPLE;
INSERT INTO SAMPLE (ID, name, ratio, scale) VALUES
  (1, 'one', 0.5, 1.5),
  (2, 'two', x'000000000000F87F', x'0000C07F'),
  (3, 'three', NULL, NULL),
  (4, 'four', -1.0, NULL),
  (5, 'five', x'010000000000F8FF', NULL),
  (6, 'six', 2.0, NULL);
)sql";

// Runs the same helpers as the base fixture over kNaNRows in place of kRows.
class SqliteDriverNaN : public SqliteDriverSelection {
protected:
    void SetUp() override
    {
        // The base must run first: it prepares the store that kNaNRows then empties and fills
        // again. Both happen before a test opens a session, so no session has seen the earlier
        // rows.
        SqliteDriverSelection::SetUp();
        store_sql(store, kNaNRows);
    }
};

TEST_F(SqliteDriverNaN, ConditionsAndSortsAnswerAsTheKernel)
{
    auto driver = open(kDriver);
    auto kernel = open(kKernel);
    ApplElem *by_driver = driver->element("Sample");
    ApplElem *by_kernel = kernel->element("Sample");
    ASSERT_TRUE(by_driver && by_kernel);
    // Rows 2 and 5 hold NaN and row 3 holds nothing, and the two behave differently. NEQ 0.5 lists
    // 2 and 5 but not 3, while NOT GT 0 lists all three, since the comparison fails for each of
    // them and NOT turns that round.
    const std::vector<Case> table = {
        {"GT", {cond("ratio", SELCOND_GT, dbl(0))}, {1, 6}},
        {"GTE", {cond("ratio", SELCOND_GTE, dbl(-1))}, {1, 4, 6}},
        {"LT", {cond("ratio", SELCOND_LT, dbl(1))}, {1, 4}},
        {"LTE", {cond("ratio", SELCOND_LTE, dbl(2))}, {1, 4, 6}},
        {"EQ", {cond("ratio", SELCOND_EQ, dbl(0.5))}, {1}},
        {"NEQ", {cond("ratio", SELCOND_NEQ, dbl(0.5))}, {2, 4, 5, 6}},
        {"NOT GT", {op(SELCOND_NOT), cond("ratio", SELCOND_GT, dbl(0))}, {2, 3, 4, 5}},
        {"GT any of a list",
         {cond("ratio", SELCOND_GT,
               [] {
                   // One match in the list is enough. Row 1 with 0.5 passes through 0.0 although
                   // it is below 1.0, row 6 passes both, and row 4 with -1 passes neither. Rows 2
                   // and 5 are listed here although the same operator against a single operand
                   // leaves them out.
                   const double values[] = {1.0, 0.0};
                   return static_cast<void *>(SEQ_Create(DT_DOUBLE, 2, values, nullptr, 0));
               })},
         {1, 2, 5, 6}},
        {"LT any of a list",
         {cond("ratio", SELCOND_LT,
               [] {
                   // Rows 1 and 4 are below 1.0, and 2.0 in row 6 is below neither value. The NaN
                   // rows count as greater than each number in the list, so they drop out.
                   const double values[] = {1.0, 0.0};
                   return static_cast<void *>(SEQ_Create(DT_DOUBLE, 2, values, nullptr, 0));
               })},
         {1, 4}},
        {"NOTINSET",
         {cond("ratio", SELCOND_NOTINSET,
               [] {
                   // Removes rows 1 and 6, whose values are in the list, and row 3, which has no
                   // value. The NaN rows remain, because NaN equals no member.
                   const double values[] = {0.5, 2.0};
                   return static_cast<void *>(SEQ_Create(DT_DOUBLE, 2, values, nullptr, 0));
               })},
         {2, 4, 5}},
        {"IS_NOT_NULL", {cond("ratio", SELCOND_IS_NOT_NULL)}, {1, 2, 4, 5, 6}},
        {"single precision", {cond("scale", SELCOND_GT, dbl(0))}, {1}},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sorted(list(by_driver, make_selection(c.items).get())), c.ids);
        EXPECT_EQ(sorted(list(by_kernel, make_selection(c.items).get())), c.ids);
    }
    for (const bool ascending : {true, false}) {
        SCOPED_TRACE(ascending ? "ascending" : "descending");
        // Descending is not the plain reverse of ascending. The two NaN rows are equal to each
        // other and stay as 2, 5 in both directions, while the numbers and the missing value
        // change places around them.
        const std::vector<int64_t> want =
            ascending ? std::vector<int64_t>{4, 1, 6, 2, 5, 3} : std::vector<int64_t>{3, 2, 5, 6, 1, 4};
        Held<ApplAttr> on_driver{AE_GetApplAttrByName(by_driver, "ratio", 0)};
        Held<ApplAttr> on_kernel{AE_GetApplAttrByName(by_kernel, "ratio", 0)};
        EXPECT_EQ(list(by_driver, make_selection({}, on_driver.get(), ascending).get()), want);
        EXPECT_EQ(list(by_kernel, make_selection({}, on_kernel.get(), ascending).get()), want);
    }
}

// The driver's value lists read a stored not-a-number as one, not as 0, in
// both widths.
TEST_F(SqliteDriverNaN, ValueListsReadNotANumberAsOne)
{
    auto driver = open(kDriver);
    ApplElem *sample = driver->element("Sample");
    ASSERT_NE(sample, nullptr);
    Held<ApplAttr> ratio{AE_GetApplAttrByName(sample, "ratio", 0)};
    Held<ApplAttr> scale{AE_GetApplAttrByName(sample, "scale", 0)};
    // Sorting by ratio gives the value list a known shape: three numbers, two NaN and one missing
    // value.
    Held<Selection> selection = make_selection({}, ratio.get(), true);
    // The order of these two calls fixes the result columns: ratio becomes column 0 and scale
    // column 1, as they are fetched below.
    ASSERT_TRUE(SEL_AppendSelectedAttr(selection.get(), ratio.get()));
    ASSERT_TRUE(SEL_AppendSelectedAttr(selection.get(), scale.get()));
    ASSERT_TRUE(AE_SetSelection(sample, selection.get()));
    ASSERT_TRUE(AE_LoadAttrValueList(sample)) << last_report().parameter;
    ASSERT_EQ(SEL_GetSelectAttrValueCount(selection.get()), 2);
    SelectAttrValue *ratios = SEL_GetSelectAttrValue(selection.get(), 0);
    SelectAttrValue *scales = SEL_GetSelectAttrValue(selection.get(), 1);
    ASSERT_TRUE(ratios && scales);
    // Ascending: -1, 0.5, 2, NaN, NaN, none.
    ASSERT_EQ(SEQ_GetCount(ratios->values), 6);
    int nan_ratios = 0, nan_scales = 0;
    // Both columns are walked with one index, as position k belongs to the same instance in each.
    // An element may be null for a missing value, so the pointer is tested before it is read. A
    // stored NaN read as 0 would lower the counts checked after the loop.
    for (int32_t k = 0; k < SEQ_GetCount(ratios->values); ++k) {
        const auto *r = static_cast<const double *>(SEQ_GetElement(ratios->values, k));
        const auto *f = static_cast<const float *>(SEQ_GetElement(scales->values, k));
        if (r && std::isnan(*r))
            ++nan_ratios;
        if (f && std::isnan(*f))
            ++nan_scales;
    }
    EXPECT_EQ(nan_ratios, 2);
    EXPECT_EQ(nan_scales, 1);
    // The element must let go of the selection before the local handle to it ends with the test.
    AE_SetSelection(sample, nullptr);
}

// A text operand that the comparison reads as a number of the attribute's
// type and that is none refuses the listing, with the report that names the
// text and the attribute, whether the driver evaluates the selection in SQL
// or per row, or the kernel evaluates it, and for the select item alone; a
// text that is a value still lists as its value.
TEST_F(SqliteDriverSelection, TextOperandsThatAreNoValueRefuseTheListingEveryWay)
{
    // A local type that hides the outer Case. It names the expected report text in place of ids,
    // since these condition lists yield no listing at all.
    struct Case {
        const char *what;
        std::vector<Item> items;
        std::string parameter;
    };
    const std::string fast = "Unable to convert the value <fast> for the attribute <ratio>";
    // One bad text refuses the whole listing, even where the rest could be answered. In "after a
    // condition in SQL" count = 5 alone would list rows 1, 3 and 8, and in the set the value "5"
    // is good but "five" is not. The report quotes the offending text, not the whole operand.
    const std::vector<Case> refused = {
        {"a real number", {cond("ratio", SELCOND_EQ, str("fast"))}, fast},
        {"after a condition in SQL",
         {cond("count", SELCOND_EQ, lng(5)), op(SELCOND_OR), cond("ratio", SELCOND_GT, str("fast"))},
         fast},
        {"in a group, negated",
         {op(SELCOND_NOT), op(SELCOND_OPEN), cond("ratio", SELCOND_LT, str("fast")), op(SELCOND_CLOSE)},
         fast},
        {"a number with a unit",
         {cond("count", SELCOND_GT, str("5 kW"))},
         "Unable to convert the value <5 kW> for the attribute <count>"},
        {"a whole number",
         {cond("small", SELCOND_EQ, str("2.5"))},
         "Unable to convert the value <2.5> for the attribute <small>"},
        {"in a set",
         {cond("count", SELCOND_INSET, texts({"5", "five"}))},
         "Unable to convert the value <five> for the attribute <count>"},
        {"a boolean",
         {cond("flag", SELCOND_EQ, str("yes"))},
         "Unable to convert the value <yes> for the attribute <flag>"},
        {"a single-precision number tested per row",
         {cond("scale", SELCOND_GT, str("big"))},
         "Unable to convert the value <big> for the attribute <scale>"},
        {"a complex number",
         {cond("wave", SELCOND_EQ, str("3 x"))},
         "Unable to convert the value <3 x> for the attribute <wave>"},
        {"an id",
         {cond("tag", SELCOND_EQ, str("fifty"))},
         "Unable to convert the value <fifty> for the attribute <tag>"},
    };
    for (const char *setting : {kDriver, kKernel, kKernelFilters}) {
        SCOPED_TRACE(*setting ? setting : "the driver evaluates");
        auto session = open(setting);
        ApplElem *element = session->element("Sample");
        ASSERT_NE(element, nullptr);
        for (const Case &c : refused) {
            SCOPED_TRACE(c.what);
            // Held by name and not as a temporary, because the element refers to it across several
            // statements until the selection is cleared below. The list() helper cannot be used,
            // as it turns a null listing into an empty one.
            Held<Selection> selection = make_selection(c.items);
            EXPECT_TRUE(AE_ReLoadInstances(element, 0));
            EXPECT_TRUE(AE_SetSelection(element, selection.get()));
            ERR_Reset();
            // A refusal is a null list together with a report, so both are checked. ERR_Reset just
            // before makes sure the report stems from this call. The delete afterwards frees the
            // list should the expectation fail.
            ObjectList *found = AE_ListInstElems(element);
            EXPECT_EQ(found, nullptr);
            ObjectListDelete(found);
            EXPECT_EQ(last_report().code, AO_IMPLEMENTATION_PROBLEM);
            EXPECT_EQ(last_report().parameter, c.parameter);
            AE_SetSelection(element, nullptr);
            AE_ResetSelectInstElem(element);
        }
        // The select item alone.
        EXPECT_TRUE(AE_ReLoadInstances(element, 0));
        // The same unusable text, given through the element's select item without a Selection. It
        // must be refused with the same report as the condition list.
        Held<Generic> operand{GEN_Create(DT_STRING, "fast", nullptr)};
        ASSERT_TRUE(AE_SelectInstElem(element, "ratio", SELCOND_GTE, operand.get()));
        ERR_Reset();
        EXPECT_EQ(AE_ListInstElems(element), nullptr);
        EXPECT_EQ(last_report().code, AO_IMPLEMENTATION_PROBLEM);
        EXPECT_EQ(last_report().parameter, fast);
        AE_ResetSelectInstElem(element);
        // Texts that are values.
        EXPECT_EQ(sorted(list(element, make_selection({cond("ratio", SELCOND_GT, str(" 2.5 "))}).get())),
                  (std::vector<int64_t>{5, 7, 8}));
        // TRUE in capitals is read as the boolean value 1 and lists the flagged rows, in contrast
        // to "yes", which is refused above.
        EXPECT_EQ(sorted(list(element, make_selection({cond("flag", SELCOND_EQ, str("TRUE"))}).get())),
                  (std::vector<int64_t>{1, 3, 6, 8}));
    }
}

// Random condition lists over the store give the same instances both ways
// (a fixed seed: every run tries the same lists).
TEST_F(SqliteDriverSelection, RandomConditionListsGiveTheSameInstancesBothWays)
{
    auto driver = open(kDriver);
    auto kernel = open(kKernelFilters);
    ApplElem *by_driver = driver->element("Sample");
    ApplElem *by_kernel = kernel->element("Sample");
    // Many of these read columns with missing values, and one asks for an order on wave, which has
    // none. Combined with NOT they reach the places where SQL's NULL logic and the kernel's true
    // or false could drift apart. There are no expected ids here; the two sessions are only
    // compared with each other.
    const std::vector<Item> conditions = {
        cond("count", SELCOND_EQ, lng(5)),
        cond("count", SELCOND_GT, lng(0)),
        cond("count", SELCOND_NEQ, lng(5)),
        cond("small", SELCOND_LTE, lng(2)),
        cond("flag", SELCOND_EQ, lng(0)),
        cond("level", SELCOND_NEQ, lng(2)),
        cond("ratio", SELCOND_GTE, dbl(2.25)),
        cond("ratio", SELCOND_IS_NULL),
        cond("scale", SELCOND_LT, dbl(2.0)),
        cond("stamp", SELCOND_GT, str("20200101000000")),
        cond("name", SELCOND_CI_LIKE, str("*A")),
        cond("name", SELCOND_GTE, str("beta")),
        cond("code", SELCOND_CI_EQ, str("AB")),
        cond("code", SELCOND_NOTINSET, texts({"Ab", "", "zz"})),
        cond("count", SELCOND_INSET, longs({0, 42, 100})),
        cond("code", SELCOND_IS_NOT_NULL),
        cond("tag", SELCOND_GT, lng(40)),
        cond("tag", SELCOND_IS_NULL),
        cond("tag", SELCOND_NOTINSET, longs({10, 70})),
        cond("wave", SELCOND_EQ, cplx(1, 2)),
        cond("wave", SELCOND_NEQ, cplx(0, 0)),
        cond("wave", SELCOND_LT, cplx(1, 2)),
    };
    // The C++ standard fixes the numbers mt19937 yields for a seed, and the plain remainder in
    // pick() keeps that property, which uniform_int_distribution would not across libraries.
    // pick(n) gives 0 to n - 1 and needs n above 0. Adding or moving a call to it changes every
    // list made after that point.
    std::mt19937 random(20261215);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 300; ++round) {
        std::vector<Item> items;
        int open_groups = 0;
        // Between one and six conditions, not counting operators and brackets.
        const int length = 1 + pick(6);
        for (int k = 0; k < length; ++k) {
            if (k > 0 && pick(6) != 0)  // now and then no operator: the condition replaces
                items.push_back(op(pick(2) ? SELCOND_AND : SELCOND_OR));
            // NOT is added before a possible OPEN, so it negates the whole group when one follows
            // and the single condition otherwise.
            if (pick(4) == 0)
                items.push_back(op(SELCOND_NOT));
            if (pick(4) == 0) {
                items.push_back(op(SELCOND_OPEN));
                ++open_groups;
            }
            items.push_back(conditions[static_cast<size_t>(pick(static_cast<int>(conditions.size())))]);
            // Closes at most one group after a condition, and only if one is open, so CLOSE never
            // outnumbers OPEN at any point in the list.
            if (open_groups > 0 && pick(3) == 0) {
                items.push_back(op(SELCOND_CLOSE));
                --open_groups;
            }
        }
        // The first failed pick ends the loop and leaves the remaining groups open, which the
        // selection accepts: OPEN without CLOSE takes the rest. The counter is not used after
        // this.
        while (open_groups-- > 0 && pick(2))  // some groups stay open
            items.push_back(op(SELCOND_CLOSE));
        // Writes the list out for the failure message: conditions as name and code, operators as
        // their code alone. Operands are not shown, and have to be looked up in the conditions
        // table.
        std::string shown;
        for (const Item &item : items)
            shown += (item.name ? std::string(item.name) + ":" : std::string()) + std::to_string(item.code) + " ";
        SCOPED_TRACE(shown);
        // Each side gets its own selection with fresh operands. The assertion ends the test at the
        // first list that differs, with that list in the trace.
        ASSERT_EQ(sorted(list(by_driver, make_selection(items).get())),
                  sorted(list(by_kernel, make_selection(items).get())));
    }
}

// A condition whose operand is an element takes its values from that
// element's selection (its first result column), evaluated by the kernel
// on both ways; a NOT before it negates the whole condition.
TEST_F(SqliteDriverSelection, SubQueryOperandsGiveTheSameInstancesBothWays)
{
    fs::path tests = dir / "tests.db";
    make_store(tests, kTestModel);
    store_sql(tests, R"sql(
INSERT INTO TEST (ID, name, status) VALUES (1, 'alpha', 0), (2, 'beta', 1), (3, 'alpine', 5);
INSERT INTO SUBTEST (ID, name, parent_test) VALUES (10, 's10', 2), (11, 's11', 2), (12, 's12', 3);
)sql");
    // open() works on the fixture's current store, so this assignment has to come before the first
    // session is opened.
    store = tests;
    struct SubQuery {
        const char *what;
        bool own_selection;  // Test's own selection: name 'beta', its id selected
        bool negated;
        std::vector<int64_t> ids;
    };
    for (const char *setting : {kDriver, kKernel, kKernelFilters}) {
        SCOPED_TRACE(setting);
        auto session = open(setting);
        ApplElem *test = session->element("Test");
        ApplElem *sub = session->element("SubTest");
        ASSERT_TRUE(test && sub);
        // Asking for the reference attributes' names first (the kernel
        // names them then) changes nothing either way finds.
        for (int32_t k = 0; k < 4; ++k) {
            Held<ApplAttr> attribute = attribute_at(sub, k);
            ASSERT_TRUE(attribute && AA_GetName(attribute.get(), 1));
        }
        // Only tests 2 and 3 have subtests. With the own selection the operand yields the id of
        // beta, 2, so 10 and 11 match and the negated form leaves 12. Without a selection every
        // test's id is in the set and all three subtests match.
        for (const SubQuery &q : std::vector<SubQuery>{{"own selection", true, false, {10, 11}},
                                                       {"own selection negated", true, true, {12}},
                                                       {"made from the select item", false, false, {10, 11, 12}}}) {
            SCOPED_TRACE(q.what);
            // Declared outside the branch, so that it lives until Test has been listed through and
            // its selection is cleared at the end of the round.
            Held<Selection> values{SEL_Create("values")};
            if (q.own_selection) {
                Held<ApplAttr> id{AE_GetApplAttrByName(test, "id", 0)};
                void *beta = GEN_Create(DT_STRING, "beta", nullptr);
                ASSERT_TRUE(SEL_AppendItem(values.get(), "name", SELCOND_EQ, beta));
                releaseRef(beta);
                // The selected id becomes the first result column, and that column supplies the
                // values compared with the reference.
                ASSERT_TRUE(SEL_AppendSelectedAttr(values.get(), id.get()));
                ASSERT_TRUE(AE_SetSelection(test, values.get()));
            }
            std::vector<Item> items;
            if (q.negated)
                items.push_back(op(SELCOND_NOT));
            // The kernel names a reference attribute after its target and relation.
            items.push_back(cond("Test@parent_test", SELCOND_INSET, [test] {
                // make_selection releases every operand it is given. Test belongs to the session
                // and is used in later rounds, so an extra reference is taken to balance that
                // release.
                increaseRef(test);
                return static_cast<void *>(test);
            }));
            EXPECT_EQ(sorted(list(sub, make_selection(items).get())), q.ids);
            // list() restores only the element it lists, which is SubTest. Test has to be cleaned
            // here, or the next case would start with beta's selection and the instances already
            // loaded for it.
            AE_SetSelection(test, nullptr);
            AE_ReLoadInstances(test, 0);
        }
    }
}

// Rows whose ids lie above 2^32 (every third number from 2^32), with
// reals that have no short decimal form and texts with a quote, a
// backslash or a control character among them.
constexpr const char *kManyRows = R"sql(
WITH RECURSIVE k(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM k WHERE n < 2999)
INSERT INTO SAMPLE (ID, name, count, ratio, code)
SELECT 4294967296 + 3 * n, 'n' || n, n % 97, n * 0.1,
       CASE WHEN n % 500 = 0 THEN 'q"\' || n WHEN n % 7 = 0 THEN 'c' || n || char(9) ELSE 'c' || n END
FROM k;
)sql";

// The same number as in kManyRows, where row n has the id kFirstId + 3 * n. The two ids between
// neighbouring rows are free, and wide_ids uses them for values that name no row.
constexpr int64_t kFirstId = int64_t{1} << 32;

// The code text of row n as kManyRows stores it.
std::string code_of(int n)
{
    // The test for 500 must come first, as in the CASE of the SQL. Row 0 is divisible by both 500
    // and 7 and is stored in the quoted form; row 7 becomes c7 followed by a tab.
    if (n % 500 == 0)
        return "q\"\\" + std::to_string(n);
    return "c" + std::to_string(n) + (n % 7 == 0 ? "\t" : "");
}

// Holds 3000 rows in which id, ratio and code are each filled and unique, so a set built from any
// of the three names the same rows and one expected list serves them all.
class SqliteDriverLargeSets : public SeededStoreTest {
protected:
    SqliteDriverLargeSets() : SeededStoreTest(kModel, kManyRows) {}

    // Like the helper of SqliteDriverSelection, but the result comes back sorted by id to match
    // the order in which named() builds its list.
    static std::vector<int64_t> list(ApplElem *element, Selection *selection, int32_t *pooled = nullptr)
    {
        EXPECT_TRUE(AE_ReLoadInstances(element, 0));
        EXPECT_TRUE(AE_SetSelection(element, selection));
        std::vector<int64_t> ids = sorted(listed(AE_ListInstElems(element)));
        if (pooled) {
            Held<Collection> pool{AE_GetPool(element)};
            *pooled = pool ? COL_GetCount(pool.get()) : 0;
        }
        AE_SetSelection(element, nullptr);
        AE_ResetSelectInstElem(element);
        return ids;
    }
};

// Sets of a size around the most values one statement binds (the driver
// leaves room for a few more parameters): every second value names a row,
// the others none, and every fourth repeats the one before.
const int32_t kSetSizes[] = {0, 1, 2, 989, 990, 991, 992, 999, 1000, 1001, 2600};

// The first values are 0, -2, 14, 14, 28, -6, 42, 42. The repeat at i % 4 == 3 can rely on an
// earlier entry, as i is then at least 3. Since 7 and 3000 share no factor, different even i below
// 3000 name different rows, so size 2600 names 1300 of them.
std::vector<int> set_rows(int32_t size)
{
    std::vector<int> rows;  // row numbers; odd ones name no row (-1 - n)
    for (int32_t i = 0; i < size; ++i) {
        if (i % 4 == 3)
            rows.push_back(rows.back());
        else
            rows.push_back(i % 2 == 0 ? (i * 7) % 3000 : -1 - i);
    }
    return rows;
}

std::function<void *()> wide_ids(const std::vector<int> &rows)
{
    // A negative entry is turned back into its index and moved one past a row's id. For -2 that is
    // index 1 and kFirstId + 4, which lies between rows 1 and 2 and so matches nothing.
    std::vector<int64_t> ids;
    for (int n : rows)
        ids.push_back(n >= 0 ? kFirstId + 3 * n : kFirstId + 3 * (-1 - n) + 1);
    return [ids] {
        return static_cast<void *>(SEQ_Create(DT_LONGLONG, static_cast<int32_t>(ids.size()), ids.data(), nullptr, 0));
    };
}

std::function<void *()> reals(const std::vector<int> &rows)
{
    // Uses the same product n * 0.1 as the SQL, so both sides round to the same double. Dividing
    // by 10 would differ for some rows: 3 * 0.1 is not exactly the double 0.3. Values that name no
    // row lie just under a million, far above the largest stored ratio of about 299.9.
    std::vector<double> values;
    for (int n : rows)
        values.push_back(n >= 0 ? n * 0.1 : 1e6 + n * 0.1);
    return [values] {
        return static_cast<void *>(
            SEQ_Create(DT_DOUBLE, static_cast<int32_t>(values.size()), values.data(), nullptr, 0));
    };
}

std::function<void *()> codes(const std::vector<int> &rows)
{
    // A negative entry gives a text such as none-2, which cannot occur in the store, where codes
    // begin with c or q.
    std::vector<std::string> values;
    for (int n : rows)
        values.push_back(n >= 0 ? code_of(n) : "none" + std::to_string(n));
    return texts(values);
}

// The ids of the rows a set names, in id order; with `negated` those of the
// rows it does not name.
std::vector<int64_t> named(const std::vector<int> &rows, bool negated)
{
    // Marking rows in a table makes repeated values count once, and negative entries are skipped.
    // The negated list is the plain complement of the 3000 rows, which holds only because none of
    // the tested columns is NULL here. For an empty set it is every row.
    std::vector<bool> in(3000, false);
    for (int n : rows)
        if (n >= 0)
            in[static_cast<size_t>(n)] = true;
    std::vector<int64_t> ids;
    for (int n = 0; n < 3000; ++n)
        if (in[static_cast<size_t>(n)] != negated)
            ids.push_back(kFirstId + 3 * n);
    return ids;
}

// A set of any size is stated in the SQL of the load, whatever the
// statement's parameter limit: one parameter carries the list.
TEST_F(SqliteDriverLargeSets, SetsBeyondTheParameterLimitAreStatedInSql)
{
    // The session only supplies a real element with its attributes; no instances are listed. The
    // test looks at the plan itself, because a listing with the right ids would not reveal how the
    // set was passed.
    auto driver = open(kDriver);
    ApplElem *element = driver->element("Sample");
    ASSERT_NE(element, nullptr);
    using odsqlite::driver::StoredColumn;
    // Answers with the same quoted column for whichever attribute is asked, which is enough to
    // build a WHERE clause that is inspected and never run.
    const odsqlite::driver::ColumnOf column_of = [](int32_t) {
        return std::optional<StoredColumn>(StoredColumn{"\"C\"", true});
    };
    for (const int32_t size : kSetSizes) {
        for (const auto &[attribute, operand] :
             {std::pair{"id", wide_ids(set_rows(size))}, std::pair{"ratio", reals(set_rows(size))},
              std::pair{"code", codes(set_rows(size))}}) {
            for (const int32_t condition : {SELCOND_INSET, SELCOND_NOTINSET, SELCOND_CI_INSET}) {
                SCOPED_TRACE(std::string(attribute) + " " + std::to_string(condition) + ", " + std::to_string(size) +
                             " values");
                // The last argument is the parameter limit the plan has to respect. The sizes
                // around 990 check both sides of that edge.
                const odsqlite::driver::SelectionPlan plan = odsqlite::driver::plan_load(
                    element, make_selection({cond(attribute, condition, operand)}).get(), false, column_of, 990);
                // No part of the condition may be left to a test on each loaded row; the SQL has
                // to state all of it.
                EXPECT_FALSE(plan.per_row());
                EXPECT_LE(plan.where_parameters.size(), 990u);
                // json_each is SQLite's table function that turns a JSON array into rows, so a
                // list of any length needs a single bound text. Repeated values count towards the
                // size: with 991 values the list form is required although fewer are distinct. Up
                // to 990 either form is accepted.
                if (size > 990) {
                    EXPECT_NE(plan.where.find("json_each"), std::string::npos) << plan.where;
                }
            }
        }
    }
}

// The same instances as the kernel's evaluation for sets around the limit:
// ids above 2^32, reals, texts with characters a list must escape, values
// that name no row, duplicates and the empty set; in and not in the set.
TEST_F(SqliteDriverLargeSets, LargeSetsGiveTheKernelsInstances)
{
    auto driver = open(kDriver);
    auto kernel = open(kKernelFilters);
    ApplElem *by_driver = driver->element("Sample");
    ApplElem *by_kernel = kernel->element("Sample");
    ASSERT_TRUE(by_driver && by_kernel);
    for (const int32_t size : kSetSizes) {
        const std::vector<int> rows = set_rows(size);
        for (const bool negated : {false, true}) {
            const int32_t condition = negated ? SELCOND_NOTINSET : SELCOND_INSET;
            // Computed from the row numbers and not taken from a session, so driver and kernel are
            // each checked against an independent answer.
            const std::vector<int64_t> expected = named(rows, negated);
            // All three operands are built from the same rows and must give the same ids, whether
            // they pass as 64-bit numbers, as reals without a short decimal form or as texts with
            // quotes, backslashes and tabs.
            for (const auto &[attribute, operand] :
                 {std::pair{"id", wide_ids(rows)}, std::pair{"ratio", reals(rows)}, std::pair{"code", codes(rows)}}) {
                SCOPED_TRACE(std::string(attribute) + (negated ? " not" : "") + " in " + std::to_string(size) +
                             " values");
                const std::vector<Item> items = {cond(attribute, condition, operand)};
                int32_t pooled = -1;
                // The pool size shows that the set was applied while loading. If the driver loaded
                // every row and filtered afterwards, the ids would still be right but the count
                // would be 3000.
                const std::vector<int64_t> driven = list(by_driver, make_selection(items).get(), &pooled);
                EXPECT_EQ(driven, expected);
                EXPECT_EQ(pooled, static_cast<int32_t>(expected.size()));
                EXPECT_EQ(list(by_kernel, make_selection(items).get()), expected);
            }
        }
    }
}

}  // namespace

}  // namespace driver_selection_test
