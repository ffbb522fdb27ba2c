// Sequence representations of local columns: how a column's values arise
// from its raw values and generation parameters, the representation code,
// the parameters and raw values read and written, and the expanded values
// kept in the column until what they came from changes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "measurement/columns.h"
#include "measurement/value_expansion.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_local_column.h"
#include "ivrel_local_column_statistics.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_submatrix.h"
#include "kernel/measurement/reports.h"
#include "support/test_support.h"
#include "support/typed_numbers_test_support.h"

namespace sequence_representation_test {

namespace {

using ivtest::bytes_of;
using ivtest::DebugLevel;
using ivtest::last_report;
using ivtest::numbers_of;
using ivtest::Reported;
using ivtest::Reports;
using ivtest::TraceCapture;

// The numbers matter beyond their names: the codes 1 to 3 equal the count of implicit values their
// rule reads (constant 1, linear 2, saw 3), and one test below uses the size of the raw values
// directly as the code.
constexpr int32_t kExplicit = 0, kConstant = 1, kLinear = 2, kSaw = 3, kRawLinear = 4, kRawPolynomial = 5, kFormula = 6,
                  kExternal = 7, kRawLinearExternal = 8, kRawPolynomialExternal = 9, kCalibrated = 10,
                  kCalibratedExternal = 11;

// A submatrix of a number of points (set by an explicit column of that
// count), the column under test in it, and an AoMeasurementQuantity
// instance whose attribute of base name "datatype" the raw rules read.
class SequenceRepresentation : public ivtest::KernelTest {
protected:
    // Gives back what the helpers collected, front to back: first the columns, which may point to
    // a submatrix or an instance, then the objects. The debug level goes back to 0 so that a test
    // which raised it does not make the next one trace.
    void TearDown() override
    {
        for (LocalColumn *c : columns_)
            releaseRef(c);
        for (void *o : objects_)
            releaseRef(o);
        SetDebugLevel(0);
    }

    // The number of points comes from an added column of zeros: its own values are not looked at,
    // only their count. The submatrix is released in TearDown through objects_.
    SubMat *submatrix(int32_t points)
    {
        // The id follows from how many objects are held so far. As objects_ only grows during a
        // test, each submatrix of one test gets another id.
        SubMat *sm = SM_Create(static_cast<uint32_t>(objects_.size() + 1), 0, "block");
        objects_.push_back(sm);
        std::vector<int32_t> values(static_cast<size_t>(points));
        LocalColumn *x = LC_Create("x", DT_LONG, points, values.data());
        EXPECT_TRUE(SM_AddLocalColumn(sm, x, TRUE));
        // The submatrix keeps the column from here on; the reference from LC_Create is no longer
        // needed, so the column does not go into columns_.
        releaseRef(x);
        return sm;
    }

    // A column "c" of the type with the raw values, in a submatrix of the
    // points (none for 0).
    LocalColumn *column(DataType type, const std::vector<double> &raw, int32_t points)
    {
        // The test numbers are turned into the memory layout of the type, so one table of doubles
        // can serve columns of every type tested.
        const auto bytes = bytes_of(type, raw);
        // Without raw values the column is made with count 0 and a null pointer. The tests use
        // such a column as one whose values are not loaded.
        LocalColumn *c = LC_Create("c", type, static_cast<int32_t>(raw.size()), raw.empty() ? nullptr : bytes.data());
        EXPECT_NE(c, nullptr);
        columns_.insert(columns_.begin(), c);  // given back before the submatrices
        if (points > 0) {
            EXPECT_TRUE(LC_SetSubMat(c, submatrix(points)));
        }
        return c;
    }

    // An instance of an element with one DT_LONG attribute of the base
    // name, holding the value.
    InstElem *instance_with(const char *baseName, int32_t value)
    {
        // Builds the whole chain from base attribute to application attribute, element, instance
        // and instance attribute, since the code under test finds the value by the base name of
        // the attribute, not by "attr".
        ApplElem *element = AE_Create("Quantity", nullptr);
        BaseAttr *base = BA_Create(baseName);
        ApplAttr *attribute = AA_Create("attr", base);
        EXPECT_TRUE(AA_SetDataType(attribute, DT_LONG));
        EXPECT_TRUE(AE_AddAttribute(element, attribute, TRUE));
        InstElem *instance = IE_Create(element);
        InstAttr *value_attr = IA_Create(nullptr, attribute);
        EXPECT_TRUE(IE_AddAttribute(instance, value_attr, TRUE));
        EXPECT_TRUE(IA_SetValue(value_attr, &value));
        // The instance holds the attribute now, so only the instance itself has to be remembered
        // for TearDown.
        releaseRef(value_attr);
        // Put in front so that the instance is released before the attribute, base attribute and
        // element it was made from, which go to the back in that order.
        objects_.insert(objects_.begin(), {instance});
        objects_.push_back(attribute);
        objects_.push_back(base);
        objects_.push_back(element);
        return instance;
    }

    // Gives the column a measurement quantity whose "datatype" is the given type. The raw rules
    // take the type of their results from it, so a column can hold DT_SHORT and expand to DT_LONG.
    void quantity(LocalColumn *c, DataType type)
    {
        EXPECT_TRUE(LC_SetMeasurementQty(c, instance_with("datatype", type)));
    }

    // The values LC_GetValueStruct hands out, with their type.
    static std::pair<DataType, std::vector<double>> values_of(LocalColumn *c)
    {
        // No struct gives type 0 and no numbers, so a failed expansion shows up as a mismatch in
        // the caller rather than as a read through null.
        ValueStruct *value = LC_GetValueStruct(c);
        if (!value)
            return {0, {}};
        auto result = std::make_pair(value->dataType, numbers_of(value->dataType, value->values, value->count));
        // Only the struct belongs to the caller. The values it points to stay with the column, so
        // the numbers are taken out first and the pointer is not freed.
        std::free(value);
        return result;
    }

    // A raw value sequence of the type with the numbers, given to the
    // column.
    static void set_raw(LocalColumn *c, DataType type, const std::vector<double> &raw)
    {
        // The column takes a reference of its own when it gets the sequence, so the one from
        // SEQ_Create is released right after.
        Sequence *s = SEQ_Create(type, static_cast<int32_t>(raw.size()), bytes_of(type, raw).data(), nullptr, 0);
        EXPECT_TRUE(LC_SetRawValueSeq(c, s));
        releaseRef(s);
    }

    // Each entry is one reference to give back in TearDown. The newest column stands in front.
    std::vector<LocalColumn *> columns_;
    // References of mixed object types, given back after the columns. The order of the entries is
    // the order of release.
    std::vector<void *> objects_;
};

// ---- the rules --------------------------------------------------------------------

// The points i * step for i = 0 to count - 1, each rounded to single
// precision: an exact running sum (a sum kept in single precision drifts, at
// point 10 to 1.0000001).
std::vector<double> float_steps(float step, int count)
{
    // The step is widened before it is multiplied: its 24 significant bits times a small i fit the
    // 53 bits of a double, so the product is exact and only the cast rounds. For 0.1f and i = 10
    // the product is about 1.0000000149, which the cast rounds to exactly 1.
    std::vector<double> out;
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<float>(i * static_cast<double>(step)));
    return out;
}

// Runs one table through the path a caller takes: make the column, set its code, parameters and
// quantity, then read the values. Rules 1 to 3 generate values from the raw ones in the column's
// own type; the raw rules compute each value from the raw value at the same point, in the type of
// the quantity.
TEST_F(SequenceRepresentation, EveryRuleExpandsItsValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One row of input and outcome. Numbers are written as doubles whatever the type, and
    // converted by the helpers on the way in and out.
    struct Case {
        const char *what;
        int32_t representation;  // -1: left to be determined
        DataType type;           // of the column and its raw values
        std::vector<double> raw;
        // For the raw rules the offset comes first, then the factor of the raw value and of its
        // higher powers. The calibrated rules take a third number that multiplies the whole: {1,
        // 2, 0.5} with raw 10 gives (1 + 2 * 10) * 0.5 = 10.5.
        std::vector<double> parameters;
        DataType quantity;  // 0: no measurement quantity
        int32_t points;
        // The column's type for the implicit rules, the quantity's type for the raw rules.
        DataType expectedType;
        std::vector<double> expected;
    };
    // A saw holds start, increment and end, and starts over after (end - start) / increment
    // points, truncated: {0, 2, 10} repeats after 5 points, {10, -2, 0} after -10 / -2 = 5, and
    // {0, 0.5, 2.2} after 4, from 4.4. Integer results keep the low bits of their type: 250 + 2 *
    // 3 = 256 becomes 0 in DT_BYTE, and 70000 becomes 70000 - 65536 = 4464 in DT_SHORT. Raw linear
    // {0.5, 2} gives -1.5 for raw -1, truncated to -1.
    const Case cases[] = {
        {"saw of an implicit column, determined by its three values",
         -1,
         DT_LONG,
         {0, 2, 10},
         {},
         0,
         12,
         DT_LONG,
         {0, 2, 4, 6, 8, 0, 2, 4, 6, 8, 0, 2}},
        {"constant", kConstant, DT_FLOAT, {2.5}, {}, 0, 3, DT_FLOAT, {2.5, 2.5, 2.5}},
        {"linear wraps in the width of DT_SHORT",
         kLinear,
         DT_SHORT,
         {32767, 1},
         {},
         0,
         3,
         DT_SHORT,
         {32767, -32768, -32767}},
        {"linear of DT_LONG wraps too",
         kLinear,
         DT_LONG,
         {2147483646, 1},
         {},
         0,
         3,
         DT_LONG,
         {2147483646, 2147483647, -2147483648.0}},
        {"linear of DT_BYTE", kLinear, DT_BYTE, {250, 3}, {}, 0, 3, DT_BYTE, {250, 253, 0}},
        {"linear of DT_DOUBLE", kLinear, DT_DOUBLE, {1, 0.25}, {}, 0, 4, DT_DOUBLE, {1, 1.25, 1.5, 1.75}},
        {"linear of DT_FLOAT sums beyond single precision, each value rounded",
         kLinear,
         DT_FLOAT,
         {0, 0.1},
         {},
         0,
         11,
         DT_FLOAT,
         float_steps(0.1f, 11)},
        {"saw of DT_BYTE divides unsigned",
         kSaw,
         DT_BYTE,
         {100, 10, 200},  // (200 - 100) / 10; signed bytes would give -15
         {},
         0,
         12,
         DT_BYTE,
         {100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 100, 110}},
        {"saw of a negative period repeats its length",
         kSaw,
         DT_LONG,
         {10, -2, 0},
         {},
         0,
         6,
         DT_LONG,
         {10, 8, 6, 4, 2, 10}},
        {"saw of DT_DOUBLE truncates its period",
         kSaw,
         DT_DOUBLE,
         {0, 0.5, 2.2},
         {},
         0,
         6,
         DT_DOUBLE,
         {0, 0.5, 1, 1.5, 0, 0.5}},
        {"saw of DT_SHORT", kSaw, DT_SHORT, {-4, 4, 4}, {}, 0, 3, DT_SHORT, {-4, 0, -4}},
        {"raw linear truncates toward zero into DT_LONG",
         kRawLinear,
         DT_SHORT,
         {-1, 2},
         {0.5, 2},
         DT_LONG,
         2,
         DT_LONG,
         {-1, 4}},
        {"raw polynomial", kRawPolynomial, DT_DOUBLE, {3, -2}, {1, 0, 1}, DT_DOUBLE, 2, DT_DOUBLE, {10, 5}},
        {"raw linear calibrated", kCalibrated, DT_LONG, {10}, {1, 2, 0.5}, DT_DOUBLE, 1, DT_DOUBLE, {10.5}},
        {"raw linear, read from outside",
         kRawLinearExternal,
         DT_BYTE,
         {200, 0},
         {1, 1},
         DT_SHORT,
         2,
         DT_SHORT,
         {201, 1}},
        {"raw polynomial, read from outside",
         kRawPolynomialExternal,
         DT_FLOAT,
         {2},
         {0, 0, 0, 1},
         DT_FLOAT,
         1,
         DT_FLOAT,
         {8}},
        {"raw linear calibrated, read from outside",
         kCalibratedExternal,
         DT_LONG,
         {-3},
         {0, 1, -1},
         DT_BYTE,
         1,
         DT_BYTE,
         {3}},
        {"results keep the low bits of their width",
         kRawLinear,
         DT_LONG,
         {70000, -1},
         {0, 1},
         DT_SHORT,
         2,
         DT_SHORT,
         {4464, -1}},
        {"results beyond 64 bits, and not a number, are 0",
         kRawLinear,
         DT_DOUBLE,
         {1e30, nan},
         {0, 1},
         DT_LONG,
         2,
         DT_LONG,
         {0, 0}},
        {"only the points of the submatrix",
         kRawLinear,
         DT_DOUBLE,
         {1, 2, 3},
         {0, 10},
         DT_DOUBLE,
         2,
         DT_DOUBLE,
         {10, 20}},
    };
    // Every row gets a fresh column, because a determined code and expanded values are kept in the
    // column and would carry over to the next row.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LocalColumn *col = column(c.type, c.raw, c.points);
        // With -1 only the implicit word is set, so the code has to come from the number of raw
        // values: three of them make a saw.
        if (c.representation >= 0) {
            ASSERT_TRUE(LC_SetSequenceRepresentation(col, c.representation));
        } else {
            ASSERT_TRUE(LC_SetImplicit(col, 1));
        }
        // The implicit rules read their numbers from the raw values, so their rows leave the
        // generation parameters out.
        if (!c.parameters.empty()) {
            ASSERT_TRUE(LC_SetParaValue(col, static_cast<int32_t>(c.parameters.size()), c.parameters.data()));
        }
        if (c.quantity)
            quantity(col, c.quantity);
        // The first read expands the values; the comparison of the two pointers further down
        // relies on this expansion still being held.
        const auto [type, values] = values_of(col);
        EXPECT_EQ(type, c.expectedType);
        // Compared without tolerance. That works because each expected number is exactly what its
        // type holds, the DT_FLOAT steps having been rounded by float_steps.
        EXPECT_EQ(values, c.expected);
        // The same values again, from the kept expansion.
        EXPECT_EQ(LC_GetValue(col), ivrel::lc_expandvalue(col));
    }
}

// While a column stands in a view, its own numberOfPoints decides how many values are expanded; 0
// there means that the count of the submatrix applies.
TEST_F(SequenceRepresentation, AColumnInAViewExpandsItsWindow)
{
    // Start 3 and increment 1, in a submatrix far larger than the window, so the size of the
    // result tells which of the two counts was used.
    LocalColumn *col = column(DT_LONG, {3, 1}, 1000);
    ASSERT_TRUE(LC_SetSequenceRepresentation(col, kLinear));
    // In a view with a window of 5 points: 5 values.
    col->views = COL_Create("usedInViews");
    // Written straight into the field before the first read, so no expansion of another size is
    // held yet.
    col->numberOfPoints = 5;
    EXPECT_EQ(values_of(col).second, (std::vector<double>{3, 4, 5, 6, 7}));
    // A window of all points: the submatrix's.
    col->numberOfPoints = 0;
    // Another code drops the five values kept from the window. The next read then has to expand
    // anew, this time for all 1000 points.
    ASSERT_TRUE(LC_SetSequenceRepresentation(col, kConstant));
    EXPECT_EQ(values_of(col).second.size(), 1000u);
}

// Covers three sources of the code in turn: the implicit word with the number of raw values, an
// attribute of the column's own instance, and the setter. A determined code is stored in the
// column, so the raw values are counted only once.
TEST_F(SequenceRepresentation, RepresentationIsDeterminedOnceAndStored)
{
    struct Case {
        int32_t implicit;
        std::vector<double> raw;
        int32_t expected;
    };
    // Only an implicit column is judged by its count: 1, 2 or 3 values give constant, linear or
    // saw, and 4 fit none of them and give explicit. Without the implicit word three values stay
    // explicit.
    const Case cases[] = {
        {1, {7}, kConstant},          {1, {7, 1}, kLinear},      {1, {0, 1, 4}, kSaw},
        {1, {1, 2, 3, 4}, kExplicit}, {0, {0, 1, 4}, kExplicit},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.raw.size());
        LocalColumn *col = column(DT_LONG, c.raw, 0);
        LC_SetImplicit(col, c.implicit);
        // This first read is what determines the code and stores it; the setter has not been
        // called for these columns.
        EXPECT_EQ(LC_GetSequenceRepresentation(col), c.expected);
        // Another count later changes nothing: the code is kept.
        set_raw(col, DT_LONG, {5});
        // A single value would now mean constant, so in the other rows an unchanged answer shows
        // that the stored code was used.
        EXPECT_EQ(LC_GetSequenceRepresentation(col), c.expected);
    }

    // The attribute of the column's own AoLocalColumn instance comes first.
    LocalColumn *col = column(DT_LONG, {1, 2, 3}, 0);
    // Three values and the implicit word would make a saw. The different answer below can
    // therefore come only from the instance.
    LC_SetImplicit(col, 1);
    ASSERT_TRUE(LC_SetVirtualInstElem(col, instance_with("sequence_representation", kRawPolynomial)));
    EXPECT_EQ(LC_GetSequenceRepresentation(col), kRawPolynomial);
    // The instance has to go before the loop below, or its attribute would keep answering in place
    // of the codes set there.
    LC_SetVirtualInstElem(col, nullptr);

    // Setting a code sets the implicit word with it.
    for (int32_t code : {-1, 0, 1, 2, 3, 4, 6, 7, 11, 12}) {
        // The setter takes the unknown code 12 as well; such a code is refused only when values
        // are to be expanded.
        ASSERT_TRUE(LC_SetSequenceRepresentation(col, code));
        // Only constant, linear and saw count as implicit. Any other code, -1 included, sets the
        // word back to 0.
        EXPECT_EQ(LC_GetImplicit(col), code >= 1 && code <= 3 ? 1 : 0) << code;
        // -1 stands for a code not determined yet, so a read would determine one and not hand back
        // -1.
        if (code != -1) {
            EXPECT_EQ(LC_GetSequenceRepresentation(col), code);
        }
    }
}

// Asking for the code or the parameters of a column without values first tries to load it. The
// load flag keeps that from starting again inside a running load, and a failed load must leave the
// column as it was.
TEST_F(SequenceRepresentation, ColumnsWithoutValuesAreLoadedFirstAndNotAgainWhileLoading)
{
    // An implicit column being loaded is not loaded again: what it holds so
    // far answers, and is not kept as its code.
    LocalColumn *loading = column(DT_LONG, {}, 0);
    // Being implicit, the column needs its number of values before a code can be given, which is
    // what would start a load.
    LC_SetImplicit(loading, 1);
    // The state is set by hand to that of a column in the middle of a load: not loaded, but
    // loading.
    loading->state = (loading->state & ~ivrel::lc::kLoaded) | ivrel::lc::kLoading;
    EXPECT_EQ(LC_GetSequenceRepresentation(loading), kExplicit);
    // Still undetermined, so the code is worked out again once the load has brought the values.
    // Had explicit been stored here, it would have stuck.
    EXPECT_EQ(loading->sequenceRepresentation, -1);
    // No load is really running, so the flag is taken off again by hand.
    loading->state &= ~ivrel::lc::kLoading;

    // A column without values and without a way to load them: no
    // parameters, and it stays not loaded.
    LocalColumn *unloaded = column(DT_LONG, {}, 0);
    // Linear parameters would be derived from the raw values, so reading them needs the values
    // that cannot be had.
    ASSERT_TRUE(LC_SetSequenceRepresentation(unloaded, kLinear));
    EXPECT_EQ(LC_GetParaValue(unloaded), nullptr);
    EXPECT_EQ(unloaded->parameters, nullptr);
    EXPECT_FALSE(LC_IsLoaded(unloaded));
    EXPECT_EQ(LC_GetRawValue(unloaded), nullptr);
    EXPECT_EQ(ivrel::lc_expandvalue(unloaded), nullptr);
}

// ---- what does not expand --------------------------------------------------------

TEST_F(SequenceRepresentation, ColumnsThatCannotExpandHandOutRawValuesOrNone)
{
    // One row names a column that does not expand, the one report expected for it, and which of
    // the two outcomes follows.
    struct Case {
        const char *what;
        int32_t representation;
        DataType type;
        std::vector<double> raw;
        std::vector<double> parameters;
        DataType quantity;
        int32_t points;
        bool raw_values;  // the raw values are handed out, else none
        const char *code;
        std::string parameter;
    };
    // The rows that report AO_NOT_IMPLEMENTED fall back to the raw values; where the input itself
    // does not fit its rule, nothing is handed out. The saw rows fail on the period: {0, 2, 1}
    // gives 1 / 2, truncated to 0; {5, 1, 5} gives 0 / 1 = 0; {0, -1, -2147483648} gives
    // 2147483648, one more than a signed 32-bit number holds; and 1 / 1e-300 is far beyond that.
    const Case cases[] = {
        {"formula",
         kFormula,
         DT_LONG,
         {1, 2},
         {},
         0,
         2,
         true,
         "AO_NOT_IMPLEMENTED",
         "sequence representation of <formula>"},
        {"an unknown code",
         12,
         DT_LONG,
         {1, 2},
         {},
         0,
         2,
         true,
         "AO_NOT_IMPLEMENTED",
         "sequence representation of <12>"},
        {"implicit DT_BOOLEAN",
         kConstant,
         DT_BOOLEAN,
         {1},
         {},
         0,
         4,
         true,
         "AO_NOT_IMPLEMENTED",
         "Datatype <DT_BOOLEAN> for expand of constant value"},
        {"implicit DT_LONGLONG",
         kLinear,
         DT_LONGLONG,
         {1, 1},
         {},
         0,
         4,
         true,
         "AO_NOT_IMPLEMENTED",
         "Datatype <DT_LONGLONG> for expand of linear value"},
        {"raw DT_LONGLONG",
         kRawLinear,
         DT_LONGLONG,
         {1},
         {0, 1},
         DT_DOUBLE,
         1,
         true,
         "AO_NOT_IMPLEMENTED",
         "Raw_datatype <DT_LONGLONG> for raw linear"},
        {"a quantity of DT_STRING",
         kRawPolynomial,
         DT_LONG,
         {1},
         {0, 1},
         DT_STRING,
         1,
         true,
         "AO_NOT_IMPLEMENTED",
         "Datatype <DT_STRING> for raw polinomial"},
        {"no parameters",
         kRawLinear,
         DT_LONG,
         {1},
         {},
         DT_DOUBLE,
         1,
         false,
         "AO_IMPLEMENTATION_PROBLEM",
         "No generation parameter for localcolumn c"},
        {"one parameter for raw linear",
         kRawLinear,
         DT_LONG,
         {1},
         {2},
         DT_DOUBLE,
         1,
         false,
         "AO_IMPLEMENTATION_PROBLEM",
         "Localcolumn c has 1 of the 2 generation parameters of raw linear"},
        {"two parameters for raw linear calibrated",
         kCalibrated,
         DT_LONG,
         {1},
         {2, 3},
         DT_DOUBLE,
         1,
         false,
         "AO_IMPLEMENTATION_PROBLEM",
         "Localcolumn c has 2 of the 3 generation parameters of raw linear calibrated"},
        {"fewer raw values than points",
         kRawLinear,
         DT_LONG,
         {1, 2},
         {0, 1},
         DT_DOUBLE,
         3,
         false,
         "AO_NO_VALUE",
         "Localcolumn c has 2 raw values for 3 points"},
        {"linear with one implicit value",
         kLinear,
         DT_LONG,
         {1},
         {},
         0,
         3,
         false,
         "AO_NO_VALUE",
         "Localcolumn c has 1 of the 2 implicit values of its representation"},
        {"saw with two implicit values",
         kSaw,
         DT_DOUBLE,
         {1, 2},
         {},
         0,
         3,
         false,
         "AO_NO_VALUE",
         "Localcolumn c has 2 of the 3 implicit values of its representation"},
        {"saw with increment 0",
         kSaw,
         DT_LONG,
         {0, 0, 10},
         {},
         0,
         3,
         false,
         "AO_IMPLEMENTATION_PROBLEM",
         "Saw curve without period for localcolumn c"},
        {"saw ending where it starts",
         kSaw,
         DT_SHORT,
         {5, 1, 5},
         {},
         0,
         3,
         false,
         "AO_IMPLEMENTATION_PROBLEM",
         "Saw curve without period for localcolumn c"},
        {"saw whose period truncates to 0",
         kSaw,
         DT_FLOAT,
         {0, 2, 1},
         {},
         0,
         3,
         false,
         "AO_IMPLEMENTATION_PROBLEM",
         "Saw curve without period for localcolumn c"},
        {"saw of DT_DOUBLE with increment 0",
         kSaw,
         DT_DOUBLE,
         {0, 0, 1},
         {},
         0,
         3,
         false,
         "AO_IMPLEMENTATION_PROBLEM",
         "Saw curve without period for localcolumn c"},
        {"saw of the smallest integer divided by -1",
         kSaw,
         DT_LONG,
         {0, -1, -2147483648.0},
         {},
         0,
         3,
         false,
         "AO_IMPLEMENTATION_PROBLEM",
         "Period of saw curve out of range for localcolumn c"},
        {"saw of a period beyond 32 bits",
         kSaw,
         DT_DOUBLE,
         {0, 1e-300, 1},
         {},
         0,
         3,
         false,
         "AO_IMPLEMENTATION_PROBLEM",
         "Period of saw curve out of range for localcolumn c"},
    };
    // A column per row again, so that neither a stored code nor an expansion of the row before has
    // any effect.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LocalColumn *col = column(c.type, c.raw, c.points);
        ASSERT_TRUE(LC_SetSequenceRepresentation(col, c.representation));
        if (!c.parameters.empty()) {
            ASSERT_TRUE(LC_SetParaValue(col, static_cast<int32_t>(c.parameters.size()), c.parameters.data()));
        }
        if (c.quantity)
            quantity(col, c.quantity);
        // Made after the column is set up, so that only reports of the expansion itself are echoed
        // and searched.
        Reports reports;
        void *values = ivrel::lc_expandvalue(col);
        // Looks through all reports made, not just the last one, and prints the whole trace when
        // the expected one is absent.
        EXPECT_TRUE(reports.has(c.code, c.parameter)) << reports.trace().text();
        if (c.raw_values) {
            // The same pointer, not just equal numbers: the column's raw sequence itself is handed
            // out.
            EXPECT_EQ(values, SEQ_GetValue(col->rawValues));
        } else {
            EXPECT_EQ(values, nullptr);
            // A failed expansion must leave nothing behind in the column, or the next read would
            // take it for a finished one.
            EXPECT_EQ(col->expandedValues, nullptr);
        }
    }
}

// A raw polynomial computes one term per parameter and point: many
// parameters over many points are refused before any term is computed,
// with a report naming the column and the degree; polynomials within the
// bound (few parameters over any points, many over few) expand as always.
TEST_F(SequenceRepresentation, RawPolynomialsBeyondTheirWorkAreRefused)
{
    // One row is a number of parameters, a number of points and the refusal expected, if any. The
    // degree in the message is one less than the number of parameters.
    struct Case {
        int32_t parameters;
        int32_t points;
        const char *refusal;  // nullptr: expanded
    };
    // 5000 * 4000 = 20000000 and 20000 * 900 = 18000000 terms are above 16777216 and also above 64
    // per point, so both are refused. 20000 * 800 = 16000000 stays below the total. 64 * 300000 =
    // 19200000 is above it, yet passes because 64 parameters per point are allowed for any number
    // of points.
    const Case cases[] = {
        {5000, 4000,
         "Raw polinomial of localcolumn c: degree 4999 over 4000 points is beyond the work bound (16777216 terms, or "
         "64 parameters per point)"},
        {20000, 900,
         "Raw polinomial of localcolumn c: degree 19999 over 900 points is beyond the work bound (16777216 terms, or "
         "64 parameters per point)"},
        {20000, 800, nullptr},
        {64, 300000, nullptr},
        {3, 300000, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.parameters) + " parameters over " + std::to_string(c.points) + " points");
        // 1 + 2x + 0x^2 + ...: exact for every raw value 0..6.
        std::vector<double> raw(static_cast<size_t>(c.points));
        for (size_t i = 0; i < raw.size(); ++i)
            raw[i] = static_cast<double>(i % 7);
        // All coefficients after the second are 0, so the expected value does not depend on the
        // degree, while each of them still counts as a term.
        std::vector<double> parameters(static_cast<size_t>(c.parameters), 0.0);
        parameters[0] = 1;
        parameters[1] = 2;
        LocalColumn *col = column(DT_DOUBLE, raw, c.points);
        ASSERT_TRUE(LC_SetSequenceRepresentation(col, kRawPolynomial));
        ASSERT_TRUE(LC_SetParaValue(col, c.parameters, parameters.data()));
        quantity(col, DT_DOUBLE);
        // The counter runs on across expansions, so the work of this one is the difference between
        // two readings taken right around it.
        const uint64_t before = ivrel::expansion::polynomial_terms();
        Reports reports;
        const auto *values = static_cast<const double *>(ivrel::lc_expandvalue(col));
        const uint64_t terms = ivrel::expansion::polynomial_terms() - before;
        if (c.refusal) {
            EXPECT_TRUE(reports.has("AO_IMPLEMENTATION_PROBLEM", c.refusal)) << reports.trace().text();
            EXPECT_EQ(values, nullptr);
            EXPECT_EQ(col->expandedValues, nullptr);
            // No term at all may have been computed: the refusal has to come from the two counts
            // alone, before the work begins.
            EXPECT_EQ(terms, 0u);
            // Nothing was expanded, so the checks below have no values to look at.
            continue;
        }
        ASSERT_NE(values, nullptr) << last_report();
        // Exactly one term per parameter and point, which also shows that the values were not
        // expanded twice.
        EXPECT_EQ(terms, static_cast<uint64_t>(c.parameters) * static_cast<uint64_t>(c.points));
        // Samples are enough for 300000 points. As 997 leaves 3 when divided by 7, successive
        // samples move through all seven raw values and do not keep meeting the same one.
        for (int32_t i = 0; i < c.points; i += 997)
            EXPECT_EQ(values[i], 1 + 2 * (i % 7)) << i;
    }
}

// The implicit rules generate in the column's type from raw values of the same type. When the two
// differ, the expansion is reported and the raw values are handed out unchanged.
TEST_F(SequenceRepresentation, DifferentColumnAndRawTypesAreRefused)
{
    LocalColumn *col = column(DT_DOUBLE, {1}, 4);
    Sequence *raw = SEQ_Create(DT_FLOAT, 1, bytes_of(DT_FLOAT, {2}).data(), nullptr, 0);
    ASSERT_TRUE(LC_SetRawValueSeq(col, raw));
    // The column holds its own reference, so the sequence lives on and can still be compared with
    // below.
    releaseRef(raw);
    ASSERT_TRUE(LC_SetSequenceRepresentation(col, kConstant));
    Reports reports;
    EXPECT_EQ(ivrel::lc_expandvalue(col), SEQ_GetValue(raw));
    EXPECT_TRUE(reports.has("AO_INVALID_DATATYPE", "Different datatype and rawdatapyte for localcolumn: c"));
}

// A raw rule cannot choose the type of its results without a quantity. It then gives nothing at
// all, unlike a quantity of an unsupported type, where the raw values are handed out.
TEST_F(SequenceRepresentation, RawRulesWithoutQuantityDatatypeExpandNothing)
{
    LocalColumn *col = column(DT_LONG, {1}, 1);
    ASSERT_TRUE(LC_SetSequenceRepresentation(col, kRawLinear));
    const double parameters[] = {0, 1};
    ASSERT_TRUE(LC_SetParaValue(col, 2, parameters));
    EXPECT_EQ(ivrel::lc_expandvalue(col), nullptr);
    // The same column expands once the quantity is there, so the failure before was not stored: 0
    // + 1 * 1 = 1.
    quantity(col, DT_DOUBLE);
    EXPECT_EQ(values_of(col).second, std::vector<double>{1});
}

// ---- expanded values are kept until their sources change ------------------------------

TEST_F(SequenceRepresentation, ChangesOfTheSourcesDropTheExpandedValues)
{
    // One column is kept through the whole test and read after each change. A stale expansion
    // would show as the numbers of the step before.
    LocalColumn *col = column(DT_DOUBLE, {1, 2}, 2);
    ASSERT_TRUE(LC_SetSequenceRepresentation(col, kRawLinear));
    const double first[] = {0, 1};
    ASSERT_TRUE(LC_SetParaValue(col, 2, first));
    quantity(col, DT_DOUBLE);
    // Reading here matters: it leaves an expansion in the column that the next change has to drop.
    EXPECT_EQ(values_of(col).second, (std::vector<double>{1, 2}));

    const double second[] = {1, 10};
    ASSERT_TRUE(LC_SetParaValue(col, 2, second));
    // 1 + 10 * 1 = 11 and 1 + 10 * 2 = 21.
    EXPECT_EQ(values_of(col).second, (std::vector<double>{11, 21}));

    // The first parameters again, this time through the struct. The cast is needed only because
    // the struct has a pointer to non-const values.
    const ValueStruct third{DT_DOUBLE, 2, const_cast<double *>(first)};
    {
        TraceCapture quiet;  // the update's trace line
        ASSERT_TRUE(LC_SetParaValueStruct(col, &third));
    }
    EXPECT_EQ(values_of(col).second, (std::vector<double>{1, 2}));

    Sequence *raw = SEQ_Create(DT_DOUBLE, 2, bytes_of(DT_DOUBLE, {5, 6}).data(), nullptr, 0);
    ASSERT_TRUE(LC_SetRawValueSeq(col, raw));
    releaseRef(raw);
    // The parameters are still {0, 1}, so the new raw values come out unchanged.
    EXPECT_EQ(values_of(col).second, (std::vector<double>{5, 6}));

    // Another representation reads the same values anew.
    ASSERT_TRUE(LC_SetSequenceRepresentation(col, kConstant));
    // Constant repeats the first raw value over both points; the second one is not read.
    EXPECT_EQ(values_of(col).second, (std::vector<double>{5, 5}));
    ASSERT_TRUE(LC_SetSequenceRepresentation(col, kExplicit));
    // Explicit gives the raw values as they are, which shows that the expansions before did not
    // write into them.
    EXPECT_EQ(values_of(col).second, (std::vector<double>{5, 6}));

    // The same code again keeps the expansion.
    ASSERT_TRUE(LC_SetSequenceRepresentation(col, kLinear));
    // The pointer is remembered, not the numbers: equal numbers could also come from a second
    // expansion.
    void *expanded = ivrel::lc_expandvalue(col);
    ASSERT_TRUE(LC_SetSequenceRepresentation(col, kLinear));
    EXPECT_EQ(ivrel::lc_expandvalue(col), expanded);
}

// ---- generation parameters ------------------------------------------------------------

TEST_F(SequenceRepresentation, ImplicitColumnsDeriveTheirParametersFromTheirValues)
{
    // One row per raw type; the expected parameters are the raw values themselves, turned into
    // DT_DOUBLE.
    struct Case {
        DataType type;
        std::vector<double> raw;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {DT_BYTE, {200}, {200}},  {DT_SHORT, {-5, 3}, {-5, 3}},      {DT_LONG, {-7, 1, 9}, {-7, 1, 9}},
        {DT_FLOAT, {0.5}, {0.5}}, {DT_DOUBLE, {1.25, 2}, {1.25, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(DataTypeToName(c.type));
        LocalColumn *col = column(c.type, c.raw, 0);
        // The number of raw values is the code here: one for constant, two for linear, three for
        // saw.
        ASSERT_TRUE(LC_SetSequenceRepresentation(col, static_cast<int32_t>(c.raw.size())));
        const void *parameters = LC_GetParaValue(col);
        ASSERT_NE(parameters, nullptr);
        // Read as DT_DOUBLE whatever the raw type is. For DT_BYTE the 200 shows that the bytes are
        // taken as unsigned.
        EXPECT_EQ(numbers_of(DT_DOUBLE, parameters, LC_GetParaCount(col)), c.expected);
        EXPECT_EQ(LC_GetParaDataType(col), DT_DOUBLE);
        // Derived once: later raw values leave them.
        set_raw(col, c.type, {1});
        // Compares the pointer from before the raw values were replaced, so deriving the
        // parameters a second time would be noticed.
        EXPECT_EQ(LC_GetParaValue(col), parameters);
    }

    LocalColumn *flags = column(DT_BOOLEAN, {1}, 0);
    LC_SetSequenceRepresentation(flags, kConstant);
    EXPECT_EQ(LC_GetParaValue(flags), nullptr);
    // The second call reports again, because the failed first one left no parameters in the
    // column.
    Reports reports;
    LC_GetParaValue(flags);
    EXPECT_TRUE(reports.has("AO_NOT_IMPLEMENTED", "Generation parameters from datatype <DT_BOOLEAN>"));
}

TEST_F(SequenceRepresentation, ParametersAreSetReadAndPrinted)
{
    // Follows one column from its first parameters through replacing, printing and another type to
    // emptying them, so each part builds on the state the one before left.
    LocalColumn *col = column(DT_LONG, {1, 2}, 0);
    ASSERT_TRUE(LC_SetSequenceRepresentation(col, kRawLinear));
    // Cleared by hand to tell the two cases apart: the first setting must leave the flag off, a
    // replacement must put it on.
    col->state &= ~ivrel::lc::kLoaded;

    // The first parameters are made without touching the load state.
    const double parameters[] = {0.5, 2, 4};
    // Only two of the three numbers are given; the third is for the replacement below.
    ASSERT_TRUE(LC_SetParaValue(col, 2, parameters));
    EXPECT_FALSE(col->state & ivrel::lc::kLoaded);
    EXPECT_EQ(LC_GetParaCount(col), 2);
    EXPECT_EQ(numbers_of(DT_DOUBLE, LC_GetParaValue(col), 2), (std::vector<double>{0.5, 2}));

    // Replacing them marks the column loaded.
    col->requiredMemory = col->usedMemory = 99;
    ASSERT_TRUE(LC_SetParaValue(col, 3, parameters));
    EXPECT_TRUE(col->state & ivrel::lc::kLoaded);
    // Both memory counts were set to 99 before the call, so a 0 here can come only from the
    // replacement.
    EXPECT_EQ(col->requiredMemory, 0);
    EXPECT_EQ(col->usedMemory, 0);
    EXPECT_STREQ(LC_StrPrintPara(col), "0.5, 2, \n4\n");  // one parameter a line

    ValueStruct *value = LC_GetParaValueStruct(col);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->dataType, DT_DOUBLE);
    EXPECT_EQ(value->count, 3);
    // The struct points at the column's own parameters, which is why only the struct itself is
    // freed.
    EXPECT_EQ(value->values, LC_GetParaValue(col));
    std::free(value);

    // Parameters of another type are read as numbers by the raw rules.
    const int32_t integers[] = {1, 3};
    // The struct names its type, so the DT_LONG numbers are held as such and turned into numbers
    // only when a raw rule reads them.
    const ValueStruct given{DT_LONG, 2, const_cast<int32_t *>(integers)};
    {
        // Traced from debug level 1; at level 0 (standard error without a
        // trace file) a column's every write stays quiet.
        TraceCapture trace;
        ASSERT_TRUE(LC_SetParaValueStruct(col, &given));
        // The searched text is common to the Create and the Update line, so neither may have been
        // written.
        EXPECT_EQ(trace.count("sequence for generation parameters"), 0);
        DebugLevel level(1);
        // The column already has parameters, so the line says Update. The Create line needs a
        // column without any, see fresh below.
        ASSERT_TRUE(LC_SetParaValueStruct(col, &given));
        EXPECT_EQ(trace.count("Update sequence for generation parameters for localcolumn c\n"), 1);
    }
    EXPECT_EQ(LC_GetParaDataType(col), DT_LONG);
    quantity(col, DT_DOUBLE);
    LocalColumn *inSubmatrix = col;
    // The column was made without a submatrix, and until now nothing needed its number of points;
    // the expansion does.
    ASSERT_TRUE(LC_SetSubMat(inSubmatrix, submatrix(2)));
    // Offset 1 and factor 3 over the raw values 1 and 2: 1 + 3 * 1 = 4 and 1 + 3 * 2 = 7.
    EXPECT_EQ(values_of(col).second, (std::vector<double>{4, 7}));

    // No struct empties them.
    TraceCapture trace;
    DebugLevel level(1);
    ASSERT_TRUE(LC_SetParaValueStruct(col, nullptr));
    EXPECT_EQ(LC_GetParaCount(col), 0);

    LocalColumn *fresh = column(DT_LONG, {1}, 0);
    // The first parameters of this column, hence the other trace line.
    ASSERT_TRUE(LC_SetParaValueStruct(fresh, &given));
    EXPECT_EQ(trace.count("Create sequence for generation parameters for localcolumn c\n"), 1);
    EXPECT_EQ(LC_GetParaCount(fresh), 2);
    LocalColumn *none = column(DT_LONG, {1}, 0);
    EXPECT_TRUE(LC_SetParaValueStruct(none, nullptr));
    // With nothing to empty, the call succeeds and makes no empty sequence either.
    EXPECT_EQ(none->parameters, nullptr);
}

// Reading the count or the type of absent parameters answers 0 at any debug level, but is reported
// only from a level above 1.
TEST_F(SequenceRepresentation, MissingParametersAreReportedAboveDebugLevelOne)
{
    LocalColumn *col = column(DT_LONG, {1}, 0);
    ASSERT_TRUE(LC_SetSequenceRepresentation(col, kRawLinear));
    // Clears earlier errors, so that the check below speaks only of the two reads after it.
    ERR_Reset();
    EXPECT_EQ(LC_GetParaCount(col), 0);
    EXPECT_EQ(LC_GetParaDataType(col), 0);
    EXPECT_FALSE(ERR_isOccured());
    DebugLevel level(2);
    EXPECT_EQ(LC_GetParaCount(col), 0);
    EXPECT_EQ(last_report(), (Reported{AO_NO_SEQUENCE, "c"}));
    // Needed between the two reads, as both make the same report and the first would otherwise
    // pass for the second.
    ERR_Reset();
    EXPECT_EQ(LC_GetParaDataType(col), 0);
    EXPECT_EQ(last_report(), (Reported{AO_NO_SEQUENCE, "c"}));
    EXPECT_EQ(LC_StrPrintPara(col), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NO_SEQUENCE, "Generation_paramters for localcolumn c"}));
    EXPECT_EQ(LC_GetParaValueStruct(col), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NO_SEQUENCE, "c"}));

    // Explicit columns have none and say nothing.
    ASSERT_TRUE(LC_SetSequenceRepresentation(col, kExternal));
    ERR_Reset();
    // Debug level 2 still holds here, so the silence comes from the representation and not from
    // the level.
    EXPECT_EQ(LC_GetParaValue(col), nullptr);
    EXPECT_FALSE(ERR_isOccured());
}

// ---- raw values ---------------------------------------------------------------------------

TEST_F(SequenceRepresentation, RawValuesAreReadAndReplaced)
{
    LocalColumn *col = column(DT_SHORT, {3, 4}, 2);
    ASSERT_TRUE(LC_SetSequenceRepresentation(col, kLinear));
    EXPECT_EQ(LC_GetRawDataType(col), DT_SHORT);
    EXPECT_EQ(numbers_of(DT_SHORT, LC_GetRawValue(col), 2), (std::vector<double>{3, 4}));
    // The raw values are start 3 and increment 4, so the second value is 3 + 4 = 7, while the raw
    // sequence still reads 3 and 4.
    EXPECT_EQ(values_of(col).second, (std::vector<double>{3, 7}));
    ValueStruct *raw = LC_GetRawValueStruct(col);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->dataType, DT_SHORT);
    EXPECT_EQ(raw->count, 2);
    EXPECT_EQ(raw->values, LC_GetRawValue(col));
    std::free(raw);

    // A new raw sequence: held with a reference of the column's own, the
    // column loaded, the used memory to be counted again.
    col->state &= ~ivrel::lc::kLoaded;
    // Any number but 0 serves, so that the reset by the setter can be seen.
    col->usedMemory = 99;
    Sequence *other = SEQ_Create(DT_SHORT, 2, bytes_of(DT_SHORT, {10, -1}).data(), nullptr, 0);
    ASSERT_TRUE(LC_SetRawValueSeq(col, other));
    // One reference from SEQ_Create and one taken by the column. The count is read through the
    // header at the front of the object.
    EXPECT_EQ(reinterpret_cast<ObjectHeader *>(other)->refCount, 2);
    EXPECT_TRUE(col->state & ivrel::lc::kLoaded);
    EXPECT_EQ(col->usedMemory, 0);
    // The column uses the very sequence it was given, so the pointers agree.
    EXPECT_EQ(LC_GetRawValue(col), SEQ_GetValue(other));
    // Start 10 and increment -1. The expansion of the old raw values, 3 and 7, is gone.
    EXPECT_EQ(values_of(col).second, (std::vector<double>{10, 9}));
    // The same sequence again keeps it.
    ASSERT_TRUE(LC_SetRawValueSeq(col, other));
    // Setting the held sequence again must not count it twice, or it would outlive the column; nor
    // may it be released, as the column still uses it.
    EXPECT_EQ(reinterpret_cast<ObjectHeader *>(other)->refCount, 2);
    releaseRef(other);

    // Null takes the raw values away, and every read after it has to report and answer 0 or null.
    ASSERT_TRUE(LC_SetRawValueSeq(col, nullptr));
    ERR_Reset();
    EXPECT_EQ(LC_GetRawDataType(col), 0);
    EXPECT_EQ(last_report(), (Reported{AO_NO_SEQUENCE, "c"}));
    ERR_Reset();
    EXPECT_EQ(LC_GetRawValue(col), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NO_SEQUENCE, "c"}));
    EXPECT_EQ(LC_GetRawValueStruct(col), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NO_SEQUENCE, "c"}));
    EXPECT_EQ(ivrel::lc_expandvalue(col), nullptr);

    // Something else than a Sequence is refused.
    LocalColumn *notASequence = column(DT_LONG, {1}, 0);
    // The type is read from the object itself, so the cast cannot hide a column: 1016 is the type
    // number it reports for one.
    EXPECT_FALSE(LC_SetRawValueSeq(col, reinterpret_cast<Sequence *>(notASequence)));
    EXPECT_EQ(last_report(), (Reported{AO_WRONG_OBJECT, "expected: SEQ, input: 1016"}));
    // Still null from the step before: the refused object was not stored.
    EXPECT_EQ(col->rawValues, nullptr);
}

// ---- the unit of the values held ----------------------------------------------------------

TEST_F(SequenceRepresentation, ValuesInAForeignUnitAreUnloaded)
{
    // The unit is set on the sequence the check looks at, the raw one if raw is set and the
    // expanded one otherwise. A request of 0 means the column's own unit, which is 7 in each row.
    struct Case {
        const char *what;
        bool raw;          // the raw flag of the check
        uint32_t unit;     // of the values held
        uint32_t request;  // unit asked for
        bool kept;
    };
    // Unit 9 is kept only where 9 is asked for. With a request of 0 it is compared with 7 and
    // dropped, and a request of 8 does not match either. Values with unit 0 are always kept here.
    const Case cases[] = {
        {"no unit", false, 0, 0, true},
        {"the column's unit", false, 7, 0, true},
        {"the unit asked for", false, 9, 9, true},
        {"another unit", false, 9, 0, false},
        {"another unit than the one asked for", false, 9, 8, false},
        {"raw values of an explicit column in another unit", true, 9, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LocalColumn *col = column(DT_DOUBLE, {1, 2}, 3);
        ASSERT_TRUE(LC_SetSequenceRepresentation(col, c.raw ? kExplicit : kLinear));
        ASSERT_TRUE(LC_SetLoadable(col, 1));
        col->unitId = T_LONGLONG{7, 0};
        // Expands first, since the unit can be set only on a sequence that exists.
        ASSERT_NE(ivrel::lc_expandvalue(col), nullptr);
        SEQ_SetUnitId(c.raw ? col->rawValues : col->expandedValues, c.unit, 0);
        // The result is TRUE in every row: dropping the values is not a failure, so a caller has
        // to look at the column to learn whether they are still there.
        EXPECT_TRUE(LC_CheckUnit(col, c.request, 0, c.raw));
        if (c.kept) {
            EXPECT_NE(col->expandedValues, nullptr);
        } else if (c.raw) {
            // The raw values go, their count stays.
            EXPECT_FALSE(LC_IsLoaded(col));
            // The number of values outlives the values, so the length of the column is still known
            // while it is unloaded.
            EXPECT_EQ(SEQ_GetCount(col->rawValues), 2);
            EXPECT_EQ(SEQ_GetValue(col->rawValues), nullptr);
        } else {
            // Only the expanded values go; they come back from the raw ones.
            EXPECT_EQ(col->expandedValues, nullptr);
            EXPECT_TRUE(LC_IsLoaded(col));
            // Linear from start 1 and increment 2 over three points. The raw values were not
            // touched, so the expansion could simply be made again.
            EXPECT_EQ(values_of(col).second, (std::vector<double>{1, 3, 5}));
        }
    }

    // Nothing to look at: no raw values, or none loaded.
    LocalColumn *col = column(DT_DOUBLE, {1}, 0);
    SEQ_SetUnitId(col->rawValues, 9, 0);
    // Marked not loaded although the sequence still stands there with its unit: the check then has
    // nothing to do and succeeds.
    ASSERT_TRUE(LC_SetLoaded(col, 0));
    EXPECT_TRUE(LC_CheckUnit(col, 0, 0, 1));
    ASSERT_TRUE(LC_SetRawValueSeq(col, nullptr));
    EXPECT_TRUE(LC_CheckUnit(col, 0, 0, 1));
    EXPECT_FALSE(LC_CheckUnit(nullptr, 0, 0, 1));
    EXPECT_EQ(last_report(), (Reported{AO_NO_OBJECT, "LocalColumn"}));
}

// ---- bad arguments ----------------------------------------------------------------------

TEST_F(SequenceRepresentation, MissingAndWrongObjectsAreReported)
{
    // An empty sequence serves as the object of the wrong type. Its header is enough, since the
    // type is checked before anything else of it is read.
    Sequence *other = SEQ_Create(DT_LONG, 0, nullptr, nullptr, 0);
    auto *wrong = reinterpret_cast<LocalColumn *>(other);
    const double p[] = {1};
    // Each entry holds a label, the call, the value it must return, and the error code with its
    // parameter. The parameter for a missing column is not the same everywhere, so it is written
    // out per function. For a wrong object it names the type expected and the type number found,
    // 1017 for a sequence.
    const ivtest::FailingCall calls[] = {
        ivtest::failing_call(
            "LC_GetSequenceRepresentation", [] { return LC_GetSequenceRepresentation(nullptr); }, 0, AO_NO_OBJECT,
            "local column"),
        ivtest::failing_call(
            "LC_GetImplicit", [] { return LC_GetImplicit(nullptr); }, 0, AO_NO_OBJECT, "local column"),
        ivtest::failing_call(
            "LC_StrPrintPara", [] { return LC_StrPrintPara(nullptr); }, nullptr, AO_NO_OBJECT, "AO_LocalColumn"),
        ivtest::failing_call(
            "LC_SetSequenceRepresentation", [] { return LC_SetSequenceRepresentation(nullptr, 1); }, FALSE,
            AO_NO_OBJECT, "LocalColumn"),
        ivtest::failing_call(
            "LC_SetImplicit", [] { return LC_SetImplicit(nullptr, 1); }, FALSE, AO_NO_OBJECT, "LocalColumn"),
        ivtest::failing_call(
            "LC_GetParaCount", [] { return LC_GetParaCount(nullptr); }, 0, AO_NO_OBJECT, "LocalColumn"),
        ivtest::failing_call(
            "LC_GetParaValue", [] { return LC_GetParaValue(nullptr); }, nullptr, AO_NO_OBJECT, "LocalColumn"),
        ivtest::failing_call(
            "LC_SetParaValue", [&] { return LC_SetParaValue(nullptr, 1, p); }, FALSE, AO_NO_OBJECT, "LocalColumn"),
        ivtest::failing_call(
            "LC_GetRawValue", [] { return LC_GetRawValue(nullptr); }, nullptr, AO_NO_OBJECT, "LocalColumn"),
        ivtest::failing_call(
            "LC_SetRawValueSeq", [] { return LC_SetRawValueSeq(nullptr, nullptr); }, FALSE, AO_NO_OBJECT,
            "LocalColumn"),
        ivtest::failing_call(
            "LC_GetSequenceRepresentation wrong", [&] { return LC_GetSequenceRepresentation(wrong); }, 0,
            AO_WRONG_OBJECT, "expected: LC, input: 1017"),
        ivtest::failing_call(
            "LC_GetParaDataType wrong", [&] { return LC_GetParaDataType(wrong); }, 0, AO_WRONG_OBJECT,
            "expected: LC, input: 1017"),
        ivtest::failing_call(
            "LC_GetRawDataType wrong", [&] { return LC_GetRawDataType(wrong); }, 0, AO_WRONG_OBJECT,
            "expected: LC, input: 1017"),
        ivtest::failing_call(
            "LC_GetParaValueStruct wrong", [&] { return LC_GetParaValueStruct(wrong); }, nullptr, AO_WRONG_OBJECT,
            "expected: LC, input: 1017"),
        ivtest::failing_call(
            "LC_SetParaValueStruct wrong", [&] { return LC_SetParaValueStruct(wrong, nullptr); }, FALSE,
            AO_WRONG_OBJECT, "expected: LC, input: 1017"),
        ivtest::failing_call(
            "LC_GetRawValueStruct wrong", [&] { return LC_GetRawValueStruct(wrong); }, nullptr, AO_WRONG_OBJECT,
            "expected: LC, input: 1017"),
    };
    // The calls run only here, from lambdas that refer to p and wrong, so the sequence may be
    // released only afterwards.
    ivtest::expect_failing_calls(calls);
    releaseRef(other);
}

}  // namespace

}  // namespace sequence_representation_test
