// Statistics, calibration and unit check of local columns, and the bounds of
// the element readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "measurement/columns.h"
#include "ivrel_access_window.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_error_codes.h"
#include "ivrel_local_column.h"
#include "ivrel_local_column_statistics.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_stream.h"
#include "ivrel_submatrix.h"
#include "ivrel_thread.h"
#include "ivrel_view.h"
#include "reports.h"
#include "support/sequence_test_support.h"
#include "support/test_support.h"
#include "support/typed_numbers_test_support.h"

namespace local_column_statistics_test {

namespace {

using namespace ivtest;

constexpr double kSmallest = 2.2250738585072014e-308;
constexpr double kLargest = 1.7976931348623157e+308;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int32_t kExplicit = 0, kLinear = 2;

// The raw values of a column of one of the four statistic types, as numbers.
std::vector<double> raw_numbers(LocalColumn *column)
{
    Sequence *raw = column->rawValues;
    const void *values = SEQ_GetValue(raw);
    return values ? numbers_of(SEQ_GetDataType(raw), values, SEQ_GetCount(raw)) : std::vector<double>{};
}

// The codes of the reports made, in order.
std::vector<std::string> codes(const Reports &reports)
{
    std::vector<std::string> found;
    for (const auto &[code, parameter] : reports.all())
        found.push_back(code);
    return found;
}

class ColumnStatistics : public KernelTest {
protected:
    void TearDown() override
    {
        for (void *o : objects_)
            releaseRef(o);
        DetachObjects(nullptr);
    }

    // A loaded column "c" of the type with the values.
    LocalColumn *column(DataType type, const std::vector<double> &values)
    {
        const auto bytes = bytes_of(type, values);
        LocalColumn *made =
            LC_Create("c", type, static_cast<int32_t>(values.size()), values.empty() ? nullptr : bytes.data());
        EXPECT_NE(made, nullptr);
        objects_.insert(objects_.begin(), made);
        return made;
    }

    // A column "c" of the type with the raw values in a submatrix of the
    // points (given by an explicit column "x"), of the representation.
    LocalColumn *column_in_submatrix(DataType type, const std::vector<double> &raw, int32_t points,
                                     int32_t representation)
    {
        SubMat *sm = SM_Create(1, 0, "block");
        objects_.push_back(sm);
        std::vector<int32_t> zeros(static_cast<size_t>(points));
        LocalColumn *x = LC_Create("x", DT_LONG, points, zeros.data());
        EXPECT_TRUE(SM_AddLocalColumn(sm, x, TRUE));
        releaseRef(x);
        LocalColumn *c = column(type, raw);
        EXPECT_TRUE(LC_SetSequenceRepresentation(c, representation));
        EXPECT_TRUE(LC_SetSubMat(c, sm));
        return c;
    }

    std::vector<void *> objects_;
};

// ---- the statistics over every supported type ---------------------------------------------------

TEST_F(ColumnStatistics, StatisticsOfEveryTypeReadSigned)
{
    struct Case {
        const char *what;
        DataType type;
        std::vector<double> values;
        double average, deviation, maximum, minimum;
    };
    const double quarter = std::sqrt(1.25);
    const Case cases[] = {
        {"shorts", DT_SHORT, {1, 2, 3, 4}, 2.5, quarter, 4, 1},
        {"negative shorts", DT_SHORT, {-3, 5, -8}, -2, std::sqrt(86.0 / 3), 5, -8},
        {"shorts at their limits", DT_SHORT, {-32768, 32767}, -0.5, 32767.5, 32767, -32768},
        {"longs", DT_LONG, {-2000000000, 1000000000, 1000000000}, 0, std::sqrt(2e18), 1000000000, -2000000000},
        // The population deviation (the sample's would be 2.138).
        {"floats", DT_FLOAT, {2, 4, 4, 4, 5, 5, 7, 9}, 5, 2, 9, 2},
        {"doubles", DT_DOUBLE, {2, 4, 4, 4, 5, 5, 7, 9}, 5, 2, 9, 2},
        {"one double", DT_DOUBLE, {-0.25}, -0.25, 0, -0.25, -0.25},
        {"an infinite double", DT_DOUBLE, {1, kInf}, kInf, kNaN, kInf, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LocalColumn *col = column(c.type, c.values);
        Reports reports;
        EXPECT_DOUBLE_EQ(LC_CalcAvg(col), c.average);
        EXPECT_DOUBLE_EQ(LC_CalcMax(col), c.maximum);
        EXPECT_DOUBLE_EQ(LC_CalcMin(col), c.minimum);
        EXPECT_TRUE(reports.all().empty()) << reports.trace().text();
        if (std::isnan(c.deviation)) {
            // inf - inf: no deviation.
            EXPECT_EQ(LC_CalcDev(col, nullptr), kLargest);
            EXPECT_TRUE(reports.has("AO_MATH_ERROR", "c"));
        } else {
            EXPECT_DOUBLE_EQ(LC_CalcDev(col, nullptr), c.deviation);
            EXPECT_TRUE(reports.all().empty()) << reports.trace().text();
        }
    }
}

TEST_F(ColumnStatistics, DeviationAroundAGivenMean)
{
    LocalColumn *col = column(DT_LONG, {1, -3});
    const double zero = 0, one = 1;
    EXPECT_DOUBLE_EQ(LC_CalcDev(col, &zero), std::sqrt(5.0));
    EXPECT_DOUBLE_EQ(LC_CalcDev(col, &one), std::sqrt(8.0));
    EXPECT_DOUBLE_EQ(LC_CalcDev(col, nullptr), 2.0);  // around -1
}

// Largest and smallest values pass over values that are not numbers,
// wherever they stand; values of which none is a number have neither.
TEST_F(ColumnStatistics, ExtremesPassOverValuesThatAreNotNumbers)
{
    struct Case {
        const char *what;
        std::vector<double> values;
        double maximum, minimum;  // NaN: none
    };
    const Case cases[] = {
        {"in the middle", {1, kNaN, 0}, 1, 0},
        {"first", {kNaN, 3, 2}, 3, 2},
        {"last", {-1, 4, kNaN}, 4, -1},
        {"infinities", {-kInf, kNaN, kInf}, kInf, -kInf},
        {"equal extremes", {2, 2, kNaN, 2}, 2, 2},
        {"nothing but them", {kNaN, kNaN}, kNaN, kNaN},
    };
    for (DataType type : {DT_FLOAT, DT_DOUBLE}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (type == DT_FLOAT ? " (floats)" : " (doubles)"));
            LocalColumn *col = column(type, c.values);
            Reports reports;
            const double maximum = LC_CalcMax(col);
            const double minimum = LC_CalcMin(col);
            if (std::isnan(c.maximum)) {
                EXPECT_EQ(maximum, kSmallest);
                EXPECT_EQ(minimum, kLargest);
                EXPECT_EQ(codes(reports),
                          (std::vector<std::string>{"AO_MATH_ERROR", "AO_EVENT", "AO_MATH_ERROR", "AO_EVENT"}));
                EXPECT_TRUE(reports.has("AO_MATH_ERROR", "c"));
            } else {
                EXPECT_EQ(maximum, c.maximum);
                EXPECT_EQ(minimum, c.minimum);
                EXPECT_TRUE(reports.all().empty()) << reports.trace().text();
            }
        }
    }
}

// An average or deviation that is not a number is a failure: the values
// hold one that is not, or the mean given is not.
TEST_F(ColumnStatistics, StatisticsThatAreNotNumbersFail)
{
    struct Case {
        const char *what;
        std::vector<double> values;
        std::function<double(LocalColumn *)> call;
        double failure;
        std::vector<std::string> reported;
    };
    const std::vector<std::string> mathError = {"AO_MATH_ERROR", "AO_EVENT"};
    const Case cases[] = {
        {"average of values with one not a number", {1, kNaN, 2}, LC_CalcAvg, kSmallest, mathError},
        {"average of both infinities", {kInf, -kInf}, LC_CalcAvg, kSmallest, mathError},
        {"deviation around the average of such values",
         {1, kNaN},
         [](LocalColumn *c) { return LC_CalcDev(c, nullptr); },
         kLargest,
         {"AO_MATH_ERROR", "AO_EVENT", "AO_EVENT"}},
        {"deviation around a given mean that is not a number",
         {1, 2},
         [](LocalColumn *c) {
             const double mean = kNaN;
             return LC_CalcDev(c, &mean);
         },
         kLargest,
         mathError},
        {"deviation of values with one not a number around a given mean",
         {1, kNaN},
         [](LocalColumn *c) {
             const double mean = 1;
             return LC_CalcDev(c, &mean);
         },
         kLargest,
         mathError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LocalColumn *col = column(DT_DOUBLE, c.values);
        Reports reports;
        EXPECT_EQ(c.call(col), c.failure);
        EXPECT_EQ(codes(reports), c.reported);
        EXPECT_TRUE(reports.has("AO_MATH_ERROR", "c"));
    }
}

// ---- failures ----------------------------------------------------------------------------------

struct Routine {
    const char *name;
    std::function<double(LocalColumn *)> call;  // the calibration as 1 or 0
    double failure;
};

const Routine kRoutines[] = {
    {"LC_CalcAvg", LC_CalcAvg, kSmallest},
    {"LC_CalcDev", [](LocalColumn *c) { return LC_CalcDev(c, nullptr); }, kLargest},
    {"LC_CalcDev with a mean",
     [](LocalColumn *c) {
         const double mean = 1;
         return LC_CalcDev(c, &mean);
     },
     kLargest},
    {"LC_CalcMax", LC_CalcMax, kSmallest},
    {"LC_CalcMin", LC_CalcMin, kLargest},
    {"LC_Calibrate", [](LocalColumn *c) { return LC_Calibrate(c, 2, 1) ? 1.0 : 0.0; }, 0},
};

TEST_F(ColumnStatistics, OtherDataTypesAreRefused)
{
    for (DataType type : {DT_BYTE, DT_BOOLEAN, DT_LONGLONG, DT_COMPLEX}) {
        LocalColumn *col = column(type, {1, 2});
        const std::vector<unsigned char> before = bytes_of(type, {1, 2});
        const std::string text = "Data type " + std::to_string(type);
        for (const Routine &r : kRoutines) {
            SCOPED_TRACE(text + ", " + r.name);
            Reports reports;
            EXPECT_EQ(r.call(col), r.failure);
            // The deviation's own average fails first when no mean is given.
            const bool averaged = std::string(r.name) == "LC_CalcDev";
            std::vector<std::string> expected = {"AO_NOT_IMPLEMENTED", "AO_EVENT"};
            if (averaged)
                expected.push_back("AO_EVENT");
            EXPECT_EQ(codes(reports), expected);
            EXPECT_TRUE(reports.has("AO_NOT_IMPLEMENTED", text));
            EXPECT_EQ(std::memcmp(SEQ_GetValue(col->rawValues), before.data(), before.size()), 0);
        }
    }
}

// Raw values that cannot be walked or are none: the failure value after the
// reports, never a number computed from nothing.
TEST_F(ColumnStatistics, MissingAndEmptyRawValuesFail)
{
    struct Situation {
        const char *what;
        std::function<void(LocalColumn *)> make;
        std::vector<std::string> reported;  // by each statistic with a mean given
        std::pair<std::string, std::string> specific;
        bool calibrates;
    };
    const Situation situations[] = {
        {"no raw value sequence",
         [](LocalColumn *c) { ASSERT_TRUE(LC_SetRawValueSeq(c, nullptr)); },
         {"AO_NO_SEQUENCE"},
         {"AO_NO_SEQUENCE", "c"},
         false},
        {"a count without values",
         [](LocalColumn *c) { ASSERT_TRUE(LC_SetValue(c, 3, nullptr)); },
         {"AO_NO_VALUE", "AO_EVENT", "AO_EVENT"},
         {"AO_NO_VALUE", ""},
         false},
        // A buffer with no value in it: the deviation would divide by 0.
        {"a count of 0 with a buffer",
         [](LocalColumn *c) { ASSERT_TRUE(SEQ_UpdateCount(c->rawValues, 0)); },
         {"AO_NO_VALUE", "AO_EVENT"},
         {"AO_NO_VALUE", "c"},
         true},
    };
    for (const Situation &s : situations) {
        for (const Routine &r : kRoutines) {
            SCOPED_TRACE(std::string(s.what) + ", " + r.name);
            LocalColumn *col = column(DT_DOUBLE, {1, 2});
            s.make(col);
            Reports reports;
            const double result = r.call(col);
            if (std::string(r.name) == "LC_Calibrate") {
                EXPECT_EQ(result, s.calibrates ? 1.0 : 0.0);
                if (s.calibrates) {
                    EXPECT_TRUE(reports.all().empty()) << reports.trace().text();
                    continue;
                }
            } else {
                EXPECT_EQ(result, r.failure);
            }
            std::vector<std::string> expected = s.reported;
            if (std::string(r.name) == "LC_CalcDev")
                expected.push_back("AO_EVENT");  // after the average's failure
            EXPECT_EQ(codes(reports), expected);
            const auto all = reports.all();
            ASSERT_FALSE(all.empty());
            EXPECT_EQ(all.front().first, s.specific.first);
            if (!s.specific.second.empty()) {
                EXPECT_EQ(all.front().second, s.specific.second);
            }
        }
    }
}

// The Part's report shape for a count without values: AO_NO_VALUE and two
// AO_EVENT, then the smallest normal double.
TEST_F(ColumnStatistics, AverageOfAColumnWithoutValues)
{
    LocalColumn *col = column(DT_SHORT, {});
    ASSERT_TRUE(LC_SetValue(col, 4, nullptr));
    Reports reports;
    EXPECT_EQ(LC_CalcAvg(col), 2.2250738585072014e-308);
    EXPECT_EQ(codes(reports), (std::vector<std::string>{"AO_NO_VALUE", "AO_EVENT", "AO_EVENT"}));
}

TEST_F(ColumnStatistics, MissingAndWrongColumnsGiveTheFailureValues)
{
    Sequence *other = SEQ_Create(DT_DOUBLE, 0, nullptr, nullptr, 0);
    auto *wrong = reinterpret_cast<LocalColumn *>(other);
    for (const Routine &r : kRoutines) {
        SCOPED_TRACE(r.name);
        ERR_Reset();
        EXPECT_EQ(r.call(nullptr), r.failure);
        EXPECT_EQ(last_report(), (Reported{AO_NO_OBJECT, "LocalColumn"}));
        ERR_Reset();
        EXPECT_EQ(r.call(wrong), r.failure);
        EXPECT_EQ(last_report(), (Reported{AO_WRONG_OBJECT, "expected: LC, input: 1017"}));
    }
    ERR_Reset();
    EXPECT_FALSE(LC_CheckUnit(wrong, 0, 0, 0));
    EXPECT_EQ(last_report(), (Reported{AO_WRONG_OBJECT, "expected: LC, input: 1017"}));
    releaseRef(other);
}

// The statistics and the calibration work on what is held: a column that is
// not loaded is not loaded by them.
TEST_F(ColumnStatistics, NothingIsLoaded)
{
    LocalColumn *col = column(DT_DOUBLE, {1, 2});
    ASSERT_TRUE(LC_SetLoadable(col, 1));
    ASSERT_TRUE(LC_UnLoad(col));
    ASSERT_FALSE(LC_IsLoaded(col));
    ASSERT_EQ(SEQ_GetValue(col->rawValues), nullptr);
    for (const Routine &r : kRoutines) {
        SCOPED_TRACE(r.name);
        ERR_Reset();
        EXPECT_EQ(r.call(col), r.failure);
        EXPECT_FALSE(LC_IsLoaded(col));
    }
}

// ---- calibration -------------------------------------------------------------------------------

TEST_F(ColumnStatistics, CalibrationOfEveryType)
{
    struct Case {
        const char *what;
        DataType type;
        std::vector<double> values;
        double factor, offset;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"shorts truncated toward zero", DT_SHORT, {10, -10, 7}, 0.25, 0, {2, -2, 1}},
        {"shorts held to their range", DT_SHORT, {30000, -30000}, 2, 0, {32767, -32768}},
        {"longs with an offset", DT_LONG, {7, -7}, 0.5, 1, {4, -2}},
        {"floats rounded to float", DT_FLOAT, {0.1, 3}, 3, 0.5, {double(float(double(0.1f) * 3 + 0.5)), 9.5}},
        {"doubles", DT_DOUBLE, {1.5, -2}, 2, 0.25, {3.25, -3.75}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LocalColumn *col = column(c.type, c.values);
        LC_SetUnitId(col, 5, 0, 1);
        const int64_t used = LC_GetUsedMemory(col);
        Reports reports;
        EXPECT_TRUE(LC_Calibrate(col, c.factor, c.offset));
        EXPECT_TRUE(reports.all().empty()) << reports.trace().text();
        EXPECT_EQ(raw_numbers(col), c.expected);
        // The unit, the load state and the memory held stay.
        EXPECT_EQ(LC_GetUnitId(col).low, 5u);
        EXPECT_TRUE(LC_IsLoaded(col));
        EXPECT_EQ(LC_GetUsedMemory(col), used);
    }
}

// The values computed from the raw values are computed again from the
// calibrated ones.
TEST_F(ColumnStatistics, CalibrationDropsWhatWasComputedFromTheOldValues)
{
    LocalColumn *col = column_in_submatrix(DT_DOUBLE, {10, 5}, 4, kLinear);  // 10, 15, 20, 25
    const auto *expanded = static_cast<const double *>(LC_GetValue(col));
    ASSERT_NE(expanded, nullptr);
    EXPECT_EQ(std::vector<double>(expanded, expanded + 4), (std::vector<double>{10, 15, 20, 25}));
    ASSERT_TRUE(LC_Calibrate(col, 2, 0));
    EXPECT_EQ(col->expandedValues, nullptr);
    expanded = static_cast<const double *>(LC_GetValue(col));
    ASSERT_NE(expanded, nullptr);
    EXPECT_EQ(std::vector<double>(expanded, expanded + 4), (std::vector<double>{20, 30, 40, 50}));
    // The statistics see the raw values, not the expanded ones.
    EXPECT_EQ(LC_CalcAvg(col), 15.0);
    EXPECT_EQ(LC_CalcMax(col), 20.0);
}

// ---- unit check --------------------------------------------------------------------------------

// A loaded implicit column whose expanded values carry a foreign unit gives
// up those values only; checked on the raw values the same column keeps
// everything.
TEST_F(ColumnStatistics, UnitCheckOfAnImplicitColumn)
{
    struct Case {
        const char *what;
        uint8_t raw;
        bool expandedKept;
    };
    const Case cases[] = {{"expanded values checked", 0, false}, {"raw values checked", 1, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LocalColumn *col = column_in_submatrix(DT_DOUBLE, {1, 2}, 3, kLinear);
        ASSERT_TRUE(LC_SetLoadable(col, 1));
        LC_SetUnitId(col, 7, 0, 1);
        ASSERT_NE(LC_GetValue(col), nullptr);
        ASSERT_NE(col->expandedValues, nullptr);
        ASSERT_TRUE(SEQ_SetUnitId(col->expandedValues, 9, 0));
        EXPECT_TRUE(LC_CheckUnit(col, 0, 0, c.raw));
        EXPECT_EQ(col->expandedValues != nullptr, c.expandedKept);
        EXPECT_TRUE(LC_IsLoaded(col));
        EXPECT_EQ(raw_numbers(col), (std::vector<double>{1, 2}));
        // Expanded again from the raw values, in the column's unit.
        const auto *values = static_cast<const double *>(LC_GetValue(col));
        ASSERT_NE(values, nullptr);
        EXPECT_EQ(std::vector<double>(values, values + 3), (std::vector<double>{1, 3, 5}));
    }
}

// ---- element bounds ----------------------------------------------------------------------------

// An index outside the values read is refused with a report, never read:
// the raw values, the expanded ones (more than the raw), and a window that
// asks for more points than the source holds.
TEST_F(ColumnStatistics, ElementsOnlyWithinTheValuesRead)
{
    LocalColumn *explicitColumn = column(DT_LONG, {1, 2, 3});
    LocalColumn *implicitColumn = column_in_submatrix(DT_DOUBLE, {10, 5}, 4, kLinear);  // 10, 15, 20, 25
    ASSERT_TRUE(LC_SetImplicit(implicitColumn, 1));
    LocalColumn *source = column(DT_LONG, {1, 2, 3, 4});
    ASSERT_TRUE(LC_SetSequenceRepresentation(source, kExplicit));
    View *view = VI_Create("window");
    ASSERT_TRUE(VI_AddObject(view, source, 0, 10));
    ViewItem *item = VI_FindItem(view, source);
    ASSERT_NE(item, nullptr);
    auto *windowed = static_cast<LocalColumn *>(VI_GetValueObj(item));
    VI_DeleteItem(item);
    ASSERT_NE(windowed, nullptr);

    struct Case {
        const char *what;
        LocalColumn *column;
        int32_t index;
        double value;  // NaN: refused
        const char *reported;
    };
    const Case cases[] = {
        {"first raw", explicitColumn, 0, 1, nullptr},
        {"last raw", explicitColumn, 2, 3, nullptr},
        {"past the raw values", explicitColumn, 3, kNaN, "index 3 max 3"},
        {"negative", explicitColumn, -1, kNaN, "index -1 max 3"},
        {"expanded beyond the raw count", implicitColumn, 3, 25, nullptr},
        {"past the expanded values", implicitColumn, 4, kNaN, "index 4 max 4"},
        {"last value of a wider window", windowed, 3, 4, nullptr},
        {"in the window past the values", windowed, 4, kNaN, "index 4 max 4"},
        {"far in the window", windowed, 9, kNaN, "index 9 max 4"},
    };
    const auto number = [](DataType type, const void *element) {
        if (type == DT_LONG) {
            int32_t v;
            std::memcpy(&v, element, sizeof v);
            return double(v);
        }
        double v;
        std::memcpy(&v, element, sizeof v);
        return v;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Reports reports;
        void *element = LC_GetElement(c.column, c.index);
        ValueStruct *structure = LC_GetElementStruct(c.column, c.index);
        if (std::isnan(c.value)) {
            EXPECT_EQ(element, nullptr);
            EXPECT_EQ(structure, nullptr);
            // Once for each reader; restamping a column without root object
            // adds its information.
            const auto all = reports.all();
            ASSERT_FALSE(all.empty());
            EXPECT_EQ(all.front(), std::make_pair(std::string("AO_OUT_OF_RANGE"), std::string(c.reported)));
            const auto made = codes(reports);
            EXPECT_EQ(std::count(made.begin(), made.end(), "AO_OUT_OF_RANGE"), 2);
        } else {
            ASSERT_NE(element, nullptr) << reports.trace().text();
            ASSERT_NE(structure, nullptr);
            const DataType type = c.column == implicitColumn ? DT_DOUBLE : DT_LONG;
            EXPECT_EQ(number(type, element), c.value);
            EXPECT_EQ(structure->dataType, type);
            EXPECT_EQ(structure->count, 1);
            EXPECT_EQ(structure->values, element);
        }
        std::free(structure);
    }
    releaseRef(windowed);
    VI_Delete(view);
}

// A column marked implicit whose representation keeps its raw values (more
// than three of them) hands out its raw elements, as LC_GetValue hands out
// its raw values.
TEST_F(ColumnStatistics, ElementsOfAnImplicitColumnWithExplicitValues)
{
    LocalColumn *col = column(DT_LONG, {4, 5, 6, 7, 8});
    ASSERT_TRUE(LC_SetImplicit(col, 1));
    ASSERT_EQ(LC_GetSequenceRepresentation(col), kExplicit);
    ERR_Reset();
    const auto *element = static_cast<const int32_t *>(LC_GetElement(col, 4));
    ASSERT_NE(element, nullptr) << last_report();
    EXPECT_EQ(*element, 8);
    ValueStruct *structure = LC_GetElementStruct(col, 1);
    ASSERT_NE(structure, nullptr);
    EXPECT_EQ(*static_cast<const int32_t *>(structure->values), 5);
    std::free(structure);
}

// The element struct of a byte string holds a record of its own, which the
// caller frees with the struct; nothing else is left over (the sanitizer
// build's leak check).
TEST_F(ColumnStatistics, ElementStructOfAByteString)
{
    const auto packed = seqtest::flat_bytes({{1, 2, 3}, {9}});
    LocalColumn *col = LC_Create("b", DT_BYTESTR, 2, packed.data());
    ASSERT_NE(col, nullptr);
    objects_.insert(objects_.begin(), col);
    ValueStruct *structure = LC_GetElementStruct(col, 1);
    ASSERT_NE(structure, nullptr);
    EXPECT_EQ(structure->dataType, DT_BYTESTR);
    const auto *bytes = static_cast<const ByteStream *>(structure->values);
    ASSERT_NE(bytes, nullptr);
    ASSERT_EQ(bytes->length, 1);
    EXPECT_EQ(bytes->stream[0], 9);
    std::free(structure->values);
    std::free(structure);
}

}  // namespace

}  // namespace local_column_statistics_test
