// Statistics over the raw values of a local column (average, deviation,
// largest and smallest value), their linear calibration in place, and the
// unit check of the values a column holds in memory.
//
// The statistics and the calibration walk the raw values held in memory with
// SEQ_Loop and one routine per data type; they neither load nor expand the
// column.  A statistic that cannot be had gives its failure value after a
// report, never a number computed from nothing or from another failure.
#include "ivrel_local_column_statistics.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

#include "measurement/columns.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "ivrel_error.h"
#include "ivrel_identifier.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_value_conversion.h"

namespace {

// The failure values: the smallest normal double for the average and the
// maximum, the largest double for the deviation and the minimum.
constexpr double kSmallest = std::numeric_limits<double>::min();
constexpr double kLargest = std::numeric_limits<double>::max();

const char *name_of(const LocalColumn *column) { return column->name ? column->name : ""; }

template <typename T>
T read(const void *element)
{
    T value;
    std::memcpy(&value, element, sizeof value);
    return value;
}

// The routine of the data type: Routine<T>::step for the C++ type of each
// supported raw type, none for any other.
template <template <typename> typename Routine>
SeqLoopFunc routine_for(DataType type)
{
    switch (type) {
    case DT_SHORT: return Routine<int16_t>::step;
    case DT_FLOAT: return Routine<float>::step;
    case DT_LONG: return Routine<int32_t>::step;
    case DT_DOUBLE: return Routine<double>::step;
    default: return nullptr;
    }
}

// Walks the raw values with the routine of their type.  False after
// AO_NOT_IMPLEMENTED "Data type %d" for a type without routine, or after the
// walk's own report and AO_EVENT; either is followed by a further AO_EVENT.
bool walk(Sequence *raw, SeqLoopFunc routine, void *accumulator)
{
    if (!routine) {
        char text[32];
        std::snprintf(text, sizeof text, "Data type %d", static_cast<int>(SEQ_GetDataType(raw)));
        IVREL_REPORT(AO_NOT_IMPLEMENTED, text);
        IVREL_EVENT();
        return false;
    }
    if (!SEQ_Loop(raw, routine, accumulator, 0, 0)) {
        IVREL_EVENT();
        IVREL_EVENT();
        return false;
    }
    return true;
}

// After a walk: a statistic needs at least one value (a sequence of count 0
// gives AO_NO_VALUE with the column's name) and a result that is a number
// (AO_MATH_ERROR with the name); either is followed by AO_EVENT.
bool is_result(LocalColumn *column, Sequence *raw, double result)
{
    if (SEQ_GetCount(raw) < 1) {
        IVREL_REPORT(AO_NO_VALUE, name_of(column));
        IVREL_EVENT();
        return false;
    }
    if (std::isnan(result)) {
        IVREL_REPORT(AO_MATH_ERROR, name_of(column));
        IVREL_EVENT();
        return false;
    }
    return true;
}

// ---- average ----------------------------------------------------------------------------------

struct Average {
    int32_t count = 0;
    double mean = 0.0;
};

template <typename T>
struct AverageStep {
    static void step(void *element, void *argument)
    {
        auto *average = static_cast<Average *>(argument);
        ++average->count;
        average->mean += (static_cast<double>(read<T>(element)) - average->mean) / average->count;
    }
};

// The mean of the raw values; false after the reports.
bool average_of(LocalColumn *column, double &mean)
{
    Sequence *raw = ivrel::lc_raw_of(column);
    if (!raw)
        return false;
    Average average;
    if (!walk(raw, routine_for<AverageStep>(SEQ_GetDataType(raw)), &average))
        return false;
    if (!is_result(column, raw, average.mean))
        return false;
    mean = average.mean;
    return true;
}

// ---- deviation --------------------------------------------------------------------------------

struct Deviation {
    double mean = 0.0;
    double squares = 0.0;
};

template <typename T>
struct DeviationStep {
    static void step(void *element, void *argument)
    {
        auto *deviation = static_cast<Deviation *>(argument);
        const double difference = static_cast<double>(read<T>(element)) - deviation->mean;
        deviation->squares += difference * difference;
    }
};

// ---- extremes ---------------------------------------------------------------------------------

// The extreme of the numbers seen, in the element's own type.  Not-a-number
// values are passed over: the extreme is the largest or smallest of the
// numbers, whatever their order.
template <typename T>
struct Extreme {
    int32_t count = 0;
    T value{};
};

template <typename T, bool largest>
void keep_extreme(void *element, void *argument)
{
    auto *extreme = static_cast<Extreme<T> *>(argument);
    const T value = read<T>(element);
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(value))
            return;
    }
    if (extreme->count == 0 || (largest ? value > extreme->value : value < extreme->value))
        extreme->value = value;
    ++extreme->count;
}

template <typename T>
struct MaximumStep {
    static void step(void *element, void *argument) { keep_extreme<T, true>(element, argument); }
};
template <typename T>
struct MinimumStep {
    static void step(void *element, void *argument) { keep_extreme<T, false>(element, argument); }
};

template <typename T>
bool extreme_as(LocalColumn *column, Sequence *raw, SeqLoopFunc routine, double &result)
{
    Extreme<T> extreme;
    if (!walk(raw, routine, &extreme))
        return false;
    // Values of which none is a number have no extreme.
    const double value = extreme.count > 0 ? static_cast<double>(extreme.value) : std::nan("");
    if (!is_result(column, raw, value))
        return false;
    result = value;
    return true;
}

template <template <typename> typename Step>
double extreme_of(LocalColumn *column, double failure)
{
    LC_CHECK(column, failure);
    ivrel::lc_attach(column);
    Sequence *raw = ivrel::lc_raw_of(column);
    if (!raw)
        return failure;
    const DataType type = SEQ_GetDataType(raw);
    const SeqLoopFunc routine = routine_for<Step>(type);
    double result = failure;
    bool found = false;
    switch (type) {
    case DT_SHORT: found = extreme_as<int16_t>(column, raw, routine, result); break;
    case DT_FLOAT: found = extreme_as<float>(column, raw, routine, result); break;
    case DT_LONG: found = extreme_as<int32_t>(column, raw, routine, result); break;
    default: found = extreme_as<double>(column, raw, routine, result); break;  // refused by the walk unless DT_DOUBLE
    }
    return found ? result : failure;
}

// ---- calibration ------------------------------------------------------------------------------

template <typename T>
ivbool calibrate_one(T *value, const CalibrationFactors *factors);
template <>
ivbool calibrate_one(int16_t *value, const CalibrationFactors *factors)
{
    return Calibrate_Int2(value, factors);
}
template <>
ivbool calibrate_one(int32_t *value, const CalibrationFactors *factors)
{
    return Calibrate_Int4(value, factors);
}
template <>
ivbool calibrate_one(float *value, const CalibrationFactors *factors)
{
    return Calibrate_Real4(value, factors);
}
template <>
ivbool calibrate_one(double *value, const CalibrationFactors *factors)
{
    return Calibrate_Real8(value, factors);
}

template <typename T>
struct CalibrationStep {
    static void step(void *element, void *argument)
    {
        T value = read<T>(element);
        calibrate_one(&value, static_cast<const CalibrationFactors *>(argument));
        std::memcpy(element, &value, sizeof value);
    }
};

bool same_id(T_LONGLONG a, T_LONGLONG b) { return a.low == b.low && a.high == b.high; }

}  // namespace

extern "C" IVREL_API double LC_CalcAvg(LocalColumn *column) noexcept
{
    LC_CHECK(column, kSmallest);
    ivrel::lc_attach(column);
    double mean = 0.0;
    return average_of(column, mean) ? mean : kSmallest;
}

extern "C" IVREL_API double LC_CalcDev(LocalColumn *column, const double *mean) noexcept
{
    LC_CHECK(column, kLargest);
    ivrel::lc_attach(column);
    Deviation deviation;
    if (mean) {
        deviation.mean = *mean;
    } else if (!average_of(column, deviation.mean)) {
        // No deviation around a mean that could not be had.
        IVREL_EVENT();
        return kLargest;
    }
    Sequence *raw = ivrel::lc_raw_of(column);
    if (!raw)
        return kLargest;
    if (!walk(raw, routine_for<DeviationStep>(SEQ_GetDataType(raw)), &deviation))
        return kLargest;
    const int32_t count = SEQ_GetCount(raw);
    const double result = count > 0 ? std::sqrt(deviation.squares / count) : 0.0;
    return is_result(column, raw, result) ? result : kLargest;
}

extern "C" IVREL_API double LC_CalcMax(LocalColumn *column) noexcept
{
    return extreme_of<MaximumStep>(column, kSmallest);
}

extern "C" IVREL_API double LC_CalcMin(LocalColumn *column) noexcept
{
    return extreme_of<MinimumStep>(column, kLargest);
}

extern "C" IVREL_API ivbool LC_Calibrate(LocalColumn *column, double factor, double offset) noexcept
{
    LC_CHECK(column, FALSE);
    ivrel::lc_attach(column);
    Sequence *raw = ivrel::lc_raw_of(column);
    if (!raw)
        return FALSE;
    CalibrationFactors factors{factor, offset};
    if (!walk(raw, routine_for<CalibrationStep>(SEQ_GetDataType(raw)), &factors))
        return FALSE;
    // What was computed from the old raw values (expanded values, values in
    // another unit) goes with them.
    ivrel::lc_values_changed(column);
    return TRUE;
}

extern "C" IVREL_API ivbool LC_CheckUnit(LocalColumn *column, uint32_t unitLow, uint32_t unitHigh, uint8_t raw) noexcept
{
    LC_CHECK(column, FALSE);
    ivrel::lc_attach(column);
    if (!column->rawValues || !(column->state & ivrel::lc::kLoaded))
        return TRUE;
    Sequence *values = column->rawValues;
    if (!raw && !ivrel::lc::keeps_raw_values(LC_GetSequenceRepresentation(column))) {
        if (!column->expandedValues)
            ivrel::lc_expandvalue(column);
        values = column->expandedValues;
        if (!values)
            return TRUE;
    }
    SEQ_IncreaseRef(values);
    const T_LONGLONG unit = SEQ_GetUnitId(values);
    SEQ_Delete(values);
    const T_LONGLONG requested{unitLow, unitHigh};
    const T_LONGLONG none{0, 0};
    if (same_id(unit, none) || same_id(unit, column->unitId) || (!same_id(requested, none) && same_id(unit, requested)))
        return TRUE;
    return LC_UnLoad(column);
}
