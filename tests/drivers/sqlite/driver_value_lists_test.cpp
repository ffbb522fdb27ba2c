// Value lists filled by the SQLite driver in SQL (the default word, with
// 0x80): the result columns of a selection equal the kernel's own (the
// service's DRIVER_SELECTION declaring less) where the kernel computes them,
// and aggregates, group-by and joins give the answers worked out by hand.
// Also the single large value the kernel asks for in load mode 4.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "driver_model_test.h"
#include "driver_test_support.h"
#include "ivrel_appl_ref.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_selection.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"
#include "ivrel_sql.h"
#include "ivrel_stream.h"

namespace driver_value_lists_test {

namespace {

using namespace sqdrvtest;

// Each test builds a selection, has a session load it over a small seeded store, and compares the
// result as text. The seed is eight Sample rows, or a few tests, subtests and tags for the joins.
// A load leaves its values in the selection itself: value_lists runs it and clears the element
// afterwards, columns_of turns the values into Column records, and rows_of drops the order where
// none is promised. The expected answers are worked out from the seeded rows, so changing one row
// can change several tests. The last test skips selections and loads a single attribute on
// instances made by hand.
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
  attribute point type complex
)";

// The gaps and repeats are deliberate inputs. Seven of the eight rows have a count (5, -3, 5, 100,
// 0, 42, 5), which makes five distinct ones; 'alpha' and 'ALPHA' differ only in case, which shows
// whether names are compared by bytes; ratio, small, level and stamp each have at least one NULL.
constexpr const char *kRows = R"sql(
INSERT INTO SAMPLE (ID, name, count, small, flag, level, ratio, scale, stamp, point) VALUES
  (1, 'alpha', 5, 1, 1, 1, 0.5, 1.5, '20200101000000', X'0000803F000080BF'),
  (2, 'Beta', -3, 2, 0, 2, 2.25, 2.5, '20210615120000', NULL),
  (3, 'alpine', 5, NULL, 1, 1, NULL, 0.25, NULL, X'0000004000000000'),
  (4, 'gamma', 100, 7, 0, NULL, -1.0, NULL, '20191231235959', NULL),
  (5, 'delta', NULL, -2, NULL, 2, 3.0, 3.5, '20220101000000', NULL),
  (6, 'ALPHA', 0, 0, 1, 1, 0.0, 0.0, '20200101000000', NULL),
  (7, 'epsilon', 42, 3, 0, 2, 10.5, 1.25, '20230303030303', NULL),
  (8, 'zeta', 5, 5, 1, 1, 7.75, 9.5, NULL, NULL);
)sql";

// The words compared: the driver fills value lists (default); the driver
// lists and the kernel builds the columns (0x2804); the kernel evaluates
// (0x2800).
constexpr const char *kDriver = "";
// Neither this word nor the next has the bit 0x80, so the driver does not fill the value lists
// under them; the two differ from each other only in 0x04.
constexpr const char *kDriverLists = "DRIVER_SELECTION = 0x2804\n";
constexpr const char *kKernel = "DRIVER_SELECTION = 0x2800\n";

// A result column as text: its name, data type and one "value" per row
// ("-" for a value whose flags are 0).
struct Column {
    std::string name;
    int32_t type = 0;
    std::vector<std::string> rows;
    // Compares name, type and the rows in their order, so two columns with the same values in
    // another order are unequal; use rows_of where the order is open.
    bool operator==(const Column &) const = default;
};

// Lets a failed comparison print the column's content instead of raw bytes. It has to stay in the
// namespace of Column, where the test library finds it by argument lookup.
std::ostream &operator<<(std::ostream &out, const Column &c)
{
    out << c.name << ":" << c.type << "[";
    for (const std::string &r : c.rows)
        out << r << ";";
    return out << "]";
}

// The type decides how the pointer is read, so it must be the type the value was stored with.
// Float and double are cut to 6 and 10 significant digits, which keeps differences in the last
// bits out of the comparisons; an expected double must be formatted the same way. A type not
// listed gives "?".
std::string value_text(int32_t type, const void *value)
{
    char text[64];
    switch (type) {
    case DT_STRING:
    case DT_DATE: return static_cast<const char *>(value);
    case DT_SHORT: return std::to_string(*static_cast<const int16_t *>(value));
    case DT_BYTE:
    case DT_BOOLEAN: return std::to_string(*static_cast<const uint8_t *>(value));
    case DT_LONG:
    case DT_ENUM: return std::to_string(*static_cast<const int32_t *>(value));
    case DT_LONGLONG: {
        // The value comes as two 32-bit halves. The high one is widened before the shift, as
        // shifting a 32-bit number by 32 is undefined; high 1 and low 0 give 4294967296, high 0
        // and low 3 give 3.
        const auto *w = static_cast<const T_LONGLONG *>(value);
        return std::to_string(static_cast<int64_t>((static_cast<uint64_t>(w->high) << 32) | w->low));
    }
    case DT_FLOAT: std::snprintf(text, sizeof text, "%.6g", *static_cast<const float *>(value)); return text;
    case DT_DOUBLE: std::snprintf(text, sizeof text, "%.10g", *static_cast<const double *>(value)); return text;
    case DT_COMPLEX: {
        // Copied out rather than read through a float pointer, so the value's alignment does not
        // matter. The real part comes first.
        float parts[2];
        std::memcpy(parts, value, sizeof parts);
        std::snprintf(text, sizeof text, "%g,%g", parts[0], parts[1]);
        return text;
    }
    default: return "?";
    }
}

std::vector<Column> columns_of(Selection *selection)
{
    // Everything is copied into strings, so the result stays usable after the selection is
    // released.
    std::vector<Column> columns;
    for (int32_t i = 0; i < SEL_GetSelectAttrValueCount(selection); ++i) {
        const SelectAttrValue *v = SEL_GetSelectAttrValue(selection, i);
        Column c{v->name ? v->name : "", v->dataType, {}};
        for (int32_t r = 0; r < SEQ_GetCount(v->values); ++r) {
            // The flag decides whether a row has a value; without a flag stream each row counts as
            // missing and shows as "-", even if the value pointer is set.
            const int16_t flag = v->flags ? ShortStreamGetElement(v->flags, r) : 0;
            const void *value = SEQ_GetElement(v->values, r);
            c.rows.push_back(flag && value ? value_text(v->dataType, value) : "-");
        }
        columns.push_back(std::move(c));
    }
    return columns;
}

// The rows of the columns as texts (for comparing without order).
std::vector<std::string> rows_of(const std::vector<Column> &columns)
{
    std::vector<std::string> rows;
    for (size_t r = 0; !columns.empty() && r < columns[0].rows.size(); ++r) {
        // Each value is followed by a bar, the last one too: name s10 with test beta becomes
        // "s10|beta|". Expected texts need that final bar.
        std::string row;
        for (const Column &c : columns)
            row += (r < c.rows.size() ? c.rows[r] : "<none>") + "|";
        rows.push_back(row);
    }
    // Sorted by bytes, so lists of expected rows must be written in that order as well.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The helpers return an owning holder. Used as lng(5).get() inside a call, the Generic is held
// until the end of that statement, so the bare pointer must not be stored for later.
Held<Generic> lng(int32_t v) { return Held<Generic>{GEN_Create(DT_LONG, &v, nullptr)}; }
Held<Generic> str(const char *v) { return Held<Generic>{GEN_Create(DT_STRING, v, nullptr)}; }

class SqliteDriverValueLists : public SeededStoreTest {
protected:
    SqliteDriverValueLists() : SeededStoreTest(kModel, kRows) {}

    // Gives a borrowed pointer: its own reference is released at once, so the result must not be
    // put into a Held, and it is good only while the element lives. An unknown name fails the test
    // without stopping it.
    static ApplAttr *attr(ApplElem *element, const char *name)
    {
        ApplAttr *a = AE_GetApplAttrByName(element, name, 0);
        EXPECT_NE(a, nullptr) << name;
        releaseRef(a);  // the element keeps it
        return a;
    }

    // Fills the value lists of the element under the selection from an
    // empty pool; gives its result columns.
    static std::vector<Column> value_lists(ApplElem *element, Selection *selection, bool expect = true)
    {
        // The checks here are EXPECT because ASSERT needs a function returning void; a failed step
        // is reported and the columns are still returned.
        EXPECT_TRUE(AE_ReLoadInstances(element, 0));
        EXPECT_TRUE(AE_SetSelection(element, selection));
        // With expect false the load has to fail; a refusal that unexpectedly succeeds is reported
        // here, before the caller looks at the error code.
        EXPECT_EQ(AE_LoadAttrValueList(element) != 0, expect);
        // The element outlives this call and serves the next case of the same session, so both the
        // selection and the select state are taken off it. The columns can still be read
        // afterwards because the caller holds the selection.
        AE_SetSelection(element, nullptr);
        AE_ResetSelectInstElem(element);
        return columns_of(selection);
    }
};

// ---- the kernel's columns ---------------------------------------------------------

// Selected attributes without aggregate, with conditions and a first sort
// order: the driver's columns are the kernel's, whichever way the kernel
// builds them; without a sort order the same rows.
TEST_F(SqliteDriverValueLists, ColumnsEqualTheKernelsWithoutAggregates)
{
    auto driver = open(kDriver);
    auto lists = open(kDriverLists);
    auto kernel = open(kKernel);
    // Makes sure the first session really has 0x80 set (0xD4 is 0x80 + 0x40 + 0x10 + 0x04).
    // Without it the test could compare the kernel's columns with themselves and still pass.
    ASSERT_EQ(ENV_GetDriverSelection(driver->environment()), 0x28D4u);
    struct Case {
        const char *what;
        std::vector<const char *> selected;
        // May be empty, which means no condition; the loop tests it before the call.
        std::function<void(Selection *)> items;  // conditions
        const char *sort;                        // first sort order, or none
        // Read only when a sort attribute is given.
        bool ascending;
    };
    const Case cases[] = {
        {"every type, no condition",
         {"name", "count", "small", "flag", "level", "ratio", "scale", "stamp", "id", "point"},
         nullptr,
         nullptr,
         true},
        {"an equality",
         {"name", "ratio"},
         [](Selection *s) { SEL_AppendItem(s, "count", SELCOND_EQ, lng(5).get()); },
         nullptr,
         true},
        {"a range sorted by a text",
         {"name", "count", "stamp"},
         [](Selection *s) {
             // Conditions are listed in reading order, with the operator as an item of its own
             // that has neither attribute nor value. Here 0 <= count < 100 keeps ids 1, 3, 6, 7
             // and 8; id 4 with 100 is just outside, and id 5 has no count.
             SEL_AppendItem(s, "count", SELCOND_GTE, lng(0).get());
             SEL_AppendItem(s, nullptr, SELCOND_AND, nullptr);
             SEL_AppendItem(s, "count", SELCOND_LT, lng(100).get());
         },
         "name",
         true},
        {"a date condition (tested per row) sorted descending",
         {"id", "ratio"},
         [](Selection *s) {
             // The date keeps ids 1, 4 and 6, the flag ids 2, 4 and 7. By falling ratio the union
             // is 7 (10.5), 2 (2.25), 1 (0.5), 6 (0) and 4 (-1).
             SEL_AppendItem(s, "stamp", SELCOND_LT, str("20210101000000").get());
             SEL_AppendItem(s, nullptr, SELCOND_OR, nullptr);
             SEL_AppendItem(s, "flag", SELCOND_EQ, lng(0).get());
         },
         "ratio",
         false},
        {"sorted with values missing", {"name", "small"}, nullptr, "small", true},
        {"nothing matches",
         {"name"},
         [](Selection *s) { SEL_AppendItem(s, "count", SELCOND_EQ, lng(999).get()); },
         nullptr,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<Column>> results;
        // The order matters below: index 0 is the driver's result, which the other two are
        // measured against.
        for (Session *session : {driver.get(), lists.get(), kernel.get()}) {
            ApplElem *sample = session->element("Sample");
            // A new selection for each session, since the loaded columns gather in it and its
            // attributes belong to that session's element.
            Held<Selection> selection{SEL_Create("values")};
            for (const char *name : c.selected)
                ASSERT_TRUE(SEL_AppendSelectedAttr(selection.get(), attr(sample, name)));
            if (c.items)
                c.items(selection.get());
            if (c.sort) {
                SelectOrder order{attr(sample, c.sort), static_cast<uint8_t>(c.ascending ? 1 : 0)};
                ASSERT_TRUE(SEL_AppendSortOrder(selection.get(), &order));
            }
            results.push_back(value_lists(sample, selection.get()));
        }
        // Three empty results would equal each other, so the number of columns is checked first.
        ASSERT_EQ(results[0].size(), c.selected.size());
        for (const Column &column : results[0]) {
            // Equality between the sessions would not show a value that all of them read wrongly,
            // so the two complex values are also checked against fixed texts.
            if (column.name == "point") {  // the complex values of rows 1 and 3
                EXPECT_EQ(std::count(column.rows.begin(), column.rows.end(), "1,-1"), 1);
                EXPECT_EQ(std::count(column.rows.begin(), column.rows.end(), "2,0"), 1);
            }
        }
        for (size_t i = 1; i < results.size(); ++i) {
            SCOPED_TRACE(i);
            if (c.sort) {
                // Row order is compared too. That works because no two selected rows of a sorted
                // case share a sort key, and at most one lacks it; a tie would leave the order
                // open.
                EXPECT_EQ(results[0], results[i]);
            } else {
                // rows_of loses names and types, so these are compared column by column first; the
                // equal sizes make the index k valid for both.
                ASSERT_EQ(results[0].size(), results[i].size());
                for (size_t k = 0; k < results[0].size(); ++k) {
                    EXPECT_EQ(results[0][k].name, results[i][k].name);
                    EXPECT_EQ(results[0][k].type, results[i][k].type);
                }
                EXPECT_EQ(rows_of(results[0]), rows_of(results[i]));
            }
        }
    }
}

// A selection without one: the kernel makes "attrListSel" with every
// attribute and moves the select item into it; the driver fills it.
TEST_F(SqliteDriverValueLists, TheKernelsOwnSelectionIsFilledFromTheSelectItem)
{
    auto driver = open(kDriver);
    auto kernel = open(kKernel);
    std::vector<std::vector<std::string>> results;
    for (Session *session : {driver.get(), kernel.get()}) {
        ApplElem *sample = session->element("Sample");
        // Level 2 is held by ids 2, 5 and 7, the three rows expected at the end.
        ASSERT_TRUE(AE_SelectInstElem(sample, "level", SELCOND_EQ, lng(2).get()));
        ASSERT_TRUE(AE_LoadAttrValueList(sample));
        // Holds a reference of its own, so the selection made by the kernel can still be read
        // whatever the element does with it; the cast pointer below only borrows it.
        Held<void> made{AE_GetSelection(sample)};
        ASSERT_TRUE(made);
        // Every attribute, the complex one too.
        auto *selection = static_cast<Selection *>(made.get());
        // Taken before the second load, which doubles the columns and would make each row text
        // twice as long.
        results.push_back(rows_of(columns_of(selection)));
        // Filled again (its selected attributes were read before): the
        // columns are appended once more.
        const int32_t columns = SEL_GetSelectAttrValueCount(selection);
        ASSERT_TRUE(AE_LoadAttrValueList(sample));
        EXPECT_EQ(SEL_GetSelectAttrValueCount(selection), 2 * columns);
        AE_SetSelection(sample, nullptr);
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0].size(), 3u);
}

// ---- aggregates, group-by, joins ----------------------------------------------------

TEST_F(SqliteDriverValueLists, AggregatesGiveTheHandComputedAnswers)
{
    auto session = open(kDriver);
    ApplElem *sample = session->element("Sample");
    // ratio over its seven values: 0.5, 2.25, -1, 3, 0, 10.5, 7.75.
    const double mean = 23.0 / 7.0;
    // The sample deviation: the squares are summed over the seven ratios and divided by 6, one
    // less than their number. Row 3 has no ratio and counts in neither figure.
    double squares = 0;
    for (double x : {0.5, 2.25, -1.0, 3.0, 0.0, 10.5, 7.75})
        squares += (x - mean) * (x - mean);
    char deviation[64], average[64];
    // The same format value_text uses for a double, so the expected text matches without a
    // tolerance.
    std::snprintf(deviation, sizeof deviation, "%.10g", std::sqrt(squares / 6.0));
    std::snprintf(average, sizeof average, "%.10g", mean);
    struct Case {
        const char *attribute;
        int32_t aggregate;
        Column expected;
    };
    const Case cases[] = {
        {"count", SQL_AGGR_COUNT, {"n", DT_LONG, {"7"}}},
        {"count", SQL_AGGR_DISTINCT_COUNT, {"n", DT_LONG, {"5"}}},
        {"count", SQL_AGGR_MIN, {"n", DT_LONG, {"-3"}}},
        {"count", SQL_AGGR_MAX, {"n", DT_LONG, {"100"}}},
        {"name", SQL_AGGR_MIN, {"n", DT_STRING, {"ALPHA"}}},  // byte order
        {"stamp", SQL_AGGR_MAX, {"n", DT_DATE, {"20230303030303"}}},
        {"small", SQL_AGGR_MIN, {"n", DT_SHORT, {"-2"}}},
        {"scale", SQL_AGGR_MAX, {"n", DT_FLOAT, {"9.5"}}},
        {"ratio", SQL_AGGR_AVG, {"n", DT_DOUBLE, {average}}},
        {"ratio", SQL_AGGR_STDDEV, {"n", DT_DOUBLE, {deviation}}},
        {"point", SQL_AGGR_COUNT, {"n", DT_LONG, {"2"}}},  // a large value counted
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.attribute) + " " + std::to_string(c.aggregate));
        Held<Selection> selection{SEL_Create("aggregate")};
        // The 5 is the id of Sample in the model above, and "n" becomes the name of the result
        // column.
        ASSERT_TRUE(SEL_AppendSelectedAttrAggr(selection.get(), 5, 0, attr(sample, c.attribute), c.aggregate, "n"));
        EXPECT_EQ(value_lists(sample, selection.get()), std::vector<Column>{c.expected});
    }
    // Under a condition, no row: a count of 0 and a minimum without value.
    Held<Selection> none{SEL_Create("none")};
    ASSERT_TRUE(SEL_AppendItem(none.get(), "count", SELCOND_GT, lng(1000).get()));
    ASSERT_TRUE(SEL_AppendSelectedAttrAggr(none.get(), 5, 0, attr(sample, "id"), SQL_AGGR_COUNT, "n"));
    ASSERT_TRUE(SEL_AppendSelectedAttrAggr(none.get(), 5, 0, attr(sample, "ratio"), SQL_AGGR_MIN, "low"));
    // Aggregates without a group give one row even when nothing matches. The count is a long
    // whatever it counts, while the minimum keeps the type of its attribute, here double.
    EXPECT_EQ(value_lists(sample, none.get()), (std::vector<Column>{{"n", DT_LONG, {"0"}}, {"low", DT_DOUBLE, {"-"}}}));

    // Refusals: the report names what cannot be given.
    const struct {
        const char *attribute;
        int32_t aggregate;
    } refused[] = {{"name", SQL_AGGR_AVG}, {"point", SQL_AGGR_MIN}, {"count", 9}};
    for (const auto &r : refused) {
        SCOPED_TRACE(r.attribute);
        Held<Selection> selection{SEL_Create("refused")};
        ASSERT_TRUE(SEL_AppendSelectedAttrAggr(selection.get(), 5, 0, attr(sample, r.attribute), r.aggregate, "x"));
        // Cleared before the load so that the code checked afterwards comes from this refusal and
        // not from an earlier case.
        ERR_Reset();
        value_lists(sample, selection.get(), false);
        EXPECT_NE(ERR_GetLast(), 0u);
        ERR_Reset();
    }
}

TEST_F(SqliteDriverValueLists, GroupByGivesOneRowPerGroup)
{
    auto session = open(kDriver);
    ApplElem *sample = session->element("Sample");
    // Grouped by level, sorted by it (no value last), under count >= 0:
    // level 1: ids 1, 3, 6, 8 (count 5, 5, 0, 5); level 2: 2 is out (-3),
    // 7 (42); no level: 4 (100).
    Held<Selection> selection{SEL_Create("groups")};
    ASSERT_TRUE(SEL_AppendItem(selection.get(), "count", SELCOND_GTE, lng(0).get()));
    ASSERT_TRUE(SEL_AppendSelectedAttr(selection.get(), attr(sample, "level")));
    // Each row has an id, so counting it counts the instances of the group; counting a nullable
    // attribute would miss some.
    ASSERT_TRUE(SEL_AppendSelectedAttrAggr(selection.get(), 5, 0, attr(sample, "id"), SQL_AGGR_COUNT, "instances"));
    // Level 1 holds the counts 5, 5, 0 and 5, which are two distinct values.
    ASSERT_TRUE(
        SEL_AppendSelectedAttrAggr(selection.get(), 5, 0, attr(sample, "count"), SQL_AGGR_DISTINCT_COUNT, "counts"));
    ASSERT_TRUE(SEL_AppendSelectedAttrAggr(selection.get(), 5, 0, attr(sample, "name"), SQL_AGGR_MAX, "last"));
    ASSERT_TRUE(SEL_AppendGroupAttr(selection.get(), attr(sample, "level")));
    // One row per level means the sort key has no ties, so the columns can be compared in order
    // without rows_of.
    SelectOrder order{attr(sample, "level"), 1};
    ASSERT_TRUE(SEL_AppendSortOrder(selection.get(), &order));
    EXPECT_EQ(value_lists(sample, selection.get()),
              (std::vector<Column>{{"level", DT_ENUM, {"1", "2", "-"}},
                                   {"instances", DT_LONG, {"4", "1", "1"}},
                                   {"counts", DT_LONG, {"2", "1", "1"}},
                                   {"last", DT_STRING, {"zeta", "epsilon", "gamma"}}}));

    // A plain attribute beside aggregates must be grouped.
    Held<Selection> loose{SEL_Create("loose")};
    ASSERT_TRUE(SEL_AppendSelectedAttr(loose.get(), attr(sample, "name")));
    // With no group attribute set, no single name belongs to the one counted row, so the request
    // is refused.
    ASSERT_TRUE(SEL_AppendSelectedAttrAggr(loose.get(), 5, 0, attr(sample, "id"), SQL_AGGR_COUNT, "n"));
    ERR_Reset();
    value_lists(sample, loose.get(), false);
    EXPECT_EQ(ERR_GetLast(), AO_INVALID_REQUEST);
    ERR_Reset();
}

// Joins through a reference column (both ways, inner and outer) and through
// a link table, on the test model's store.
TEST_F(SqliteDriverValueLists, JoinsGiveTheRelatedRows)
{
    // A second store beside the seeded one, because the joins need elements with references, which
    // Sample does not have.
    const fs::path tests = dir / "tests.db";
    make_store(tests, kTestModel);
    // Test 1 has no subtests and test 2 has no tags, so inner and outer joins give different rows;
    // test 3 has two tags and appears once for each.
    store_sql(tests, R"sql(
INSERT INTO TEST (ID, name, status) VALUES (1, 'alpha', 0), (2, 'beta', 1), (3, 'alpine', 5);
INSERT INTO SUBTEST (ID, name, parent_test) VALUES (10, 's10', 2), (11, 's11', 2), (12, 's12', 3);
INSERT INTO TAG (ID, name) VALUES (100, 'red'), (101, 'blue');
INSERT INTO TEST_tags (IID1, IID2) VALUES (1, 100), (3, 100), (3, 101);
)sql");
    auto session = open(kDriver, tests);
    ApplElem *test = session->element("Test");
    ApplElem *sub = session->element("SubTest");
    ApplElem *tag = session->element("Tag");
    // The cases capture these holders by reference, so they must live until the loop has run.
    Held<ApplRef> parent{AE_GetApplRefByRefToElem(sub, test)};
    Held<ApplRef> tags{AE_GetApplRefByRefToElem(test, tag)};
    ASSERT_TRUE(parent && tags);
    struct Case {
        const char *what;
        ApplElem *element;
        std::function<void(Selection *)> build;
        std::vector<std::string> rows;  // sorted
    };
    const Case cases[] = {
        {"subtests with their test's name",
         sub,
         [&](Selection *s) {
             // The order of the selected attributes is the order of the values in the expected
             // row.
             SEL_AppendSelectedAttr(s, attr(sub, "name"));
             SEL_AppendSelectedAttr(s, attr(test, "name"));
             SEL_AppendJoinDef(s, parent.get(), SEL_JOIN_DEFAULT, 0);
         },
         {"s10|beta|", "s11|beta|", "s12|alpine|"}},
        {"tests with their subtests (from the target side), inner",
         test,
         [&](Selection *s) {
             SEL_AppendSelectedAttr(s, attr(test, "name"));
             SEL_AppendSelectedAttr(s, attr(sub, "name"));
             // The same reference as in the case before; only the queried element differs, and
             // with it the side the join starts from.
             SEL_AppendJoinDef(s, parent.get(), SEL_JOIN_DEFAULT, 0);
         },
         {"alpine|s12|", "beta|s10|", "beta|s11|"}},
        {"outer: a test without subtests stays",
         test,
         [&](Selection *s) {
             SEL_AppendSelectedAttr(s, attr(test, "name"));
             SEL_AppendSelectedAttr(s, attr(sub, "name"));
             SEL_AppendJoinDef(s, parent.get(), SEL_JOIN_OUTER, 0);
         },
         {"alpha|-|", "alpine|s12|", "beta|s10|", "beta|s11|"}},
        {"subtests counted per test",
         test,
         [&](Selection *s) {
             SEL_AppendSelectedAttr(s, attr(test, "name"));
             // Counts the subtest's id rather than rows: the outer join keeps alpha with one row
             // whose id is missing, and that must count as 0, not 1.
             SEL_AppendSelectedAttrAggr(s, 6, 0, attr(sub, "id"), SQL_AGGR_COUNT, "subtests");
             SEL_AppendJoinDef(s, parent.get(), SEL_JOIN_OUTER, 0);
             SEL_AppendGroupAttr(s, attr(test, "name"));
         },
         {"alpha|0|", "alpine|1|", "beta|2|"}},
        {"tags through the link table, under a condition",
         test,
         [&](Selection *s) {
             SEL_AppendSelectedAttr(s, attr(test, "name"));
             SEL_AppendSelectedAttr(s, attr(tag, "name"));
             SEL_AppendJoinDef(s, tags.get(), SEL_JOIN_DEFAULT, 0);
             // Both elements have a "name"; the condition applies to that of the queried test, as
             // neither tag starts with "alp".
             SEL_AppendItem(s, "name", SELCOND_LIKE, str("alp*").get());
         },
         {"alpha|red|", "alpine|blue|", "alpine|red|"}},
        {"a condition on a reference by its made name",
         sub,
         [&](Selection *s) {
             SEL_AppendSelectedAttr(s, attr(sub, "name"));
             // The array is a temporary that lasts only until the end of this statement, so its
             // pointer serves just this call. The low half comes first: {3, 0} is 3.
             Held<Generic> three{GEN_Create(DT_LONGLONG, std::array<uint32_t, 2>{3, 0}.data(), nullptr)};
             // The name is made of the target element, "@" and the reference. Only s12 has test 3
             // as its parent.
             SEL_AppendItem(s, "Test@parent_test", SELCOND_EQ, three.get());
         },
         {"s12|"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Held<Selection> selection{SEL_Create("joined")};
        c.build(selection.get());
        EXPECT_EQ(rows_of(value_lists(c.element, selection.get())), c.rows);
    }
    // A selected attribute of an element no join reaches is refused.
    Held<Selection> unjoined{SEL_Create("unjoined")};
    // The tag attribute is selected while Test is queried and no join is defined, so nothing ties
    // its rows to the tests.
    ASSERT_TRUE(SEL_AppendSelectedAttr(unjoined.get(), attr(tag, "name")));
    ERR_Reset();
    value_lists(test, unjoined.get(), false);
    EXPECT_EQ(ERR_GetLast(), AO_INVALID_REQUEST);
    ERR_Reset();
}

// ---- load mode 4 ---------------------------------------------------------------------

// Load mode 4 gives an instance the large values it has not loaded yet:
// the stored value, or none (loaded) for a stored NULL; a value set on the
// instance before stays.
TEST_F(SqliteDriverValueLists, LargeValuesAreLoadedOneByOne)
{
    auto session = open(kDriver);
    ApplElem *sample = session->element("Sample");
    // The attribute is fetched from each instance by position, so the position is looked up once;
    // a negative one means it was not found.
    const int32_t position = AE_GetApplAttrPosByName(sample, "point", 0);
    ASSERT_GE(position, 0);
    struct Case {
        int64_t id;
        // When false, the two numbers are placeholders and are not compared.
        bool present;
        float real, imaginary;
    };
    for (const Case &c : {Case{1, true, 1.0f, -1.0f}, Case{3, true, 2.0f, 0.0f}, Case{2, false, 0, 0}}) {
        SCOPED_TRACE(c.id);
        // A fresh instance is made by hand and given the id of a stored row, so nothing has filled
        // its attributes yet.
        Held<InstElem> instance{AE_CreateInstElem(sample)};
        ASSERT_TRUE(instance);
        ASSERT_TRUE(IE_SetId(instance.get(), T_LONGLONG{static_cast<uint32_t>(c.id), 0}));
        ASSERT_TRUE(IE_SetStored(instance.get(), 1));
        Held<InstAttr> point{IE_GetInstAttrByPos(instance.get(), position)};
        ASSERT_TRUE(point);
        // The starting point of the test: had the value been there already, the checks after the
        // load would prove nothing.
        ASSERT_FALSE(IA_IsLoaded(point.get()));
        // The mode is kept on the instance and tells the next load what to fetch, which is why it
        // is set back to IE_LOAD_ALL right after.
        ASSERT_TRUE(IE_SetLoadMode(instance.get(), IE_LOAD_LARGE_VALUE));
        EXPECT_TRUE(AE_LoadObject(sample, instance.get()));
        IE_SetLoadMode(instance.get(), IE_LOAD_ALL);
        // Holds for row 2 as well: loaded with flag 0 means the store has no value, which is
        // different from not having asked yet.
        EXPECT_TRUE(IA_IsLoaded(point.get()));
        const void *value = IA_GetValue(point.get());
        if (!c.present) {
            EXPECT_EQ(IA_GetFlag(point.get()), 0);
            continue;
        }
        ASSERT_NE(value, nullptr);
        float parts[2];
        std::memcpy(parts, value, sizeof parts);
        // Exact comparison is fine, as these small whole numbers have an exact float form.
        EXPECT_EQ(parts[0], c.real);
        EXPECT_EQ(parts[1], c.imaginary);
    }
    // A value set before the load stays.
    {
        Held<InstElem> instance{AE_CreateInstElem(sample)};
        ASSERT_TRUE(IE_SetId(instance.get(), T_LONGLONG{1, 0}));
        Held<InstAttr> point{IE_GetInstAttrByPos(instance.get(), position)};
        // Different from the stored 1 and -1 of row 1, so a load that overwrote the set value
        // would show.
        const float set[2] = {7.0f, 8.0f};
        ASSERT_TRUE(IA_SetValue(point.get(), set));
        ASSERT_TRUE(IE_SetLoadMode(instance.get(), IE_LOAD_LARGE_VALUE));
        EXPECT_TRUE(AE_LoadObject(sample, instance.get()));
        IE_SetLoadMode(instance.get(), IE_LOAD_ALL);
        float parts[2];
        std::memcpy(parts, IA_GetValue(point.get()), sizeof parts);
        EXPECT_EQ(parts[0], 7.0f);
        EXPECT_EQ(parts[1], 8.0f);
    }
    // An instance the store does not hold.
    Held<InstElem> missing{AE_CreateInstElem(sample)};
    // The seeded ids end at 8, so 99 matches no row and the load must fail with an error instead
    // of reporting an empty value.
    ASSERT_TRUE(IE_SetId(missing.get(), T_LONGLONG{99, 0}));
    ASSERT_TRUE(IE_SetLoadMode(missing.get(), IE_LOAD_LARGE_VALUE));
    ERR_Reset();
    EXPECT_FALSE(AE_LoadObject(sample, missing.get()));
    EXPECT_NE(ERR_GetLast(), 0u);
    IE_SetLoadMode(missing.get(), IE_LOAD_ALL);
    ERR_Reset();
}

}  // namespace

}  // namespace driver_value_lists_test
