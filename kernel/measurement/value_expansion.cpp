// The expansion rules of local columns over plain buffers.
#include "measurement/value_expansion.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace ivrel::expansion {

namespace {

// Calls fn with a value of the C++ type of an expandable data type; false
// for another type.
template <typename Fn>
bool with_type(DataType type, Fn &&fn)
{
    // The value passed to fn is a zero that only carries the type: callers recover it with
    // decltype, so each generic lambda is compiled once per case. A new expandable type needs a
    // case here, and every rule then has to compile for it.
    switch (type) {
    case DT_SHORT: fn(int16_t{}); return true;
    case DT_FLOAT: fn(float{}); return true;
    case DT_BYTE: fn(uint8_t{}); return true;
    case DT_LONG: fn(int32_t{}); return true;
    case DT_DOUBLE: fn(double{}); return true;
    default: return false;
    }
}

template <typename T>
T load(const void *values, int32_t index)
{
    // Copying the bytes lets values have any alignment. The index is not checked, so the caller
    // must know that the buffer holds index + 1 values.
    T value;
    std::memcpy(&value, static_cast<const unsigned char *>(values) + sizeof(T) * static_cast<size_t>(index),
                sizeof value);
    return value;
}

// An integer in the width of T: the low bits of the number, as the type's
// own wrap-around arithmetic keeps them.
template <typename T>
T wrap(int64_t number)
{
    using U = std::make_unsigned_t<T>;
    // The detour over unsigned types drops the high bits by modulo arithmetic: 40000 becomes
    // -25536 as int16_t, and 300 becomes 44 as uint8_t.
    return static_cast<T>(static_cast<U>(static_cast<uint64_t>(number)));
}

// ---- implicit rules -------------------------------------------------------

template <typename T>
void fill_constant(T c, int32_t count, T *out)
{
    for (int32_t i = 0; i < count; ++i)
        out[i] = c;
}

template <typename T>
void fill_linear(T start, T increment, int32_t count, T *out)
{
    if constexpr (std::is_floating_point_v<T>) {
        // The running sum in extended precision, each stored value rounded.
        long double sum = start;
        // Only the stored value is rounded to T, never the sum itself, so the rounding of one
        // point does not carry over to the next.
        const long double step = increment;
        for (int32_t i = 0; i < count; ++i) {
            out[i] = static_cast<T>(sum);
            sum += step;
        }
    } else {
        // Integers wrap in their width.
        using U = std::make_unsigned_t<T>;
        // Summing unsigned avoids signed overflow, which is undefined. For int16_t, 32767 plus 1
        // is stored as -32768; an increment of -1 is held as 65535, and 5 + 65535 wraps to 4.
        U sum = static_cast<U>(start);
        const U step = static_cast<U>(increment);
        for (int32_t i = 0; i < count; ++i) {
            out[i] = static_cast<T>(sum);
            sum = static_cast<U>(sum + step);
        }
    }
}

template <typename T>
Status period_of(T start, T increment, T end, int32_t &period)
{
    // This test must come before the division, which is undefined for integers when the divisor is
    // 0.
    if (increment == T{0})
        return Status::no_period;
    if constexpr (std::is_floating_point_v<T>) {
        const T quotient = (end - start) / increment;
        // The negated form also refuses a quotient that is not a number, since every comparison
        // with it is false. The limits lie just outside the 32-bit range because the cast
        // truncates: 2.5 gives a period of 2.
        if (!(quotient > -2147483649.0 && quotient < 2147483648.0))
            return Status::period_out_of_range;
        period = static_cast<int32_t>(quotient);
    } else {
        // Exact in 64 bits: neither the difference nor the quotient wraps.
        const int64_t quotient = (int64_t{end} - int64_t{start}) / int64_t{increment};
        if (quotient < INT32_MIN || quotient > INT32_MAX)
            return Status::period_out_of_range;
        period = static_cast<int32_t>(quotient);
    }
    // The period is also 0 when the increment is larger than the whole span: start 0, increment 5,
    // end 3 gives 3 / 5 = 0. In fill_saw the phase would then never meet the length and never
    // return to 0.
    return period == 0 ? Status::no_period : Status::ok;
}

// value[i] = (i mod period) * increment + start; i mod period of C, whose
// sign follows i, repeats every |period| points.
template <typename T>
void fill_saw(T start, T increment, int32_t period, int32_t count, T *out)
{
    // Held in 64 bits because the magnitude of INT32_MIN does not fit in 32.
    const int64_t length = period < 0 ? -int64_t{period} : int64_t{period};
    // The phase is i mod length, kept by counting instead of dividing. Start 0, increment 2 and
    // end 6 give a period of 3 and the values 0, 2, 4, 0, 2, 4: the end value itself is not
    // written.
    int64_t phase = 0;
    for (int32_t i = 0; i < count; ++i) {
        if constexpr (std::is_floating_point_v<T>)
            out[i] = static_cast<T>(static_cast<T>(phase) * increment + start);
        else
            out[i] = wrap<T>(phase * int64_t{increment} + int64_t{start});
        if (++phase == length)
            phase = 0;
    }
}

// ---- raw rules ------------------------------------------------------------

std::atomic<uint64_t> g_polynomialTerms{0};

// A computed value in the result type: floating types rounded, integers
// truncated toward zero keeping their low bits; a value beyond the 64-bit
// range, or not a number, gives 0.
template <typename Out>
Out store(double value)
{
    if constexpr (std::is_floating_point_v<Out>) {
        return static_cast<Out>(value);
    } else {
        // Casting a double outside the 64-bit range to an integer is undefined, so such values
        // stop here; the negated form catches NaN as well.
        if (!(value > -9223372036854775808.0 && value < 9223372036854775808.0))
            return Out{0};
        // Truncated first, then wrapped: -1.9 gives -1, and 300.7 stored as DT_BYTE gives 300 and
        // then 44.
        return wrap<Out>(static_cast<int64_t>(value));
    }
}

template <typename Raw, typename Out, typename Rule>
void apply(const void *raw, int32_t count, Out *out, const Rule &rule)
{
    const auto *in = static_cast<const unsigned char *>(raw);
    for (int32_t i = 0; i < count; ++i) {
        Raw x;
        std::memcpy(&x, in + sizeof(Raw) * static_cast<size_t>(i), sizeof x);
        // A double holds every value of the five raw types exactly, so precision is lost at the
        // earliest in the rule itself.
        out[i] = store<Out>(rule(static_cast<double>(x)));
    }
}

template <typename Raw, typename Out>
void raw_rule_values(int32_t rule, const void *raw, const double *p, int32_t n, int32_t count, Out *out)
{
    switch (rule) {
    case kRawLinear: {
        // The offset comes before the factor in the parameters: with 10 and 0.5, a raw value of 4
        // gives 4 * 0.5 + 10 = 12.
        const double offset = p[0], factor = p[1];
        apply<Raw>(raw, count, out, [=](double x) { return x * factor + offset; });
        break;
    }
    case kRawLinearCalibrated: {
        const double offset = p[0], factor = p[1], calibration = p[2];
        apply<Raw>(raw, count, out, [=](double x) { return (x * factor + offset) * calibration; });
        break;
    }
    default:
        // A negative count is counted as 0, because its cast to unsigned would add a huge number.
        // Relaxed order is enough for a plain total that guards no other data.
        g_polynomialTerms.fetch_add(static_cast<uint64_t>(n) * static_cast<uint64_t>(count > 0 ? count : 0),
                                    std::memory_order_relaxed);
        // Term by term from k = 0 with a running power that starts at 1.
        apply<Raw>(raw, count, out, [=](double x) {
            double sum = 0.0, power = 1.0;
            // Parameters run from the lowest power up: 1, 2, 3 at x = 2 give 1 + 4 + 12 = 17.
            for (int32_t k = 0; k < n; ++k) {
                sum += p[k] * power;
                power *= x;
            }
            return sum;
        });
        break;
    }
}

}  // namespace

bool is_expandable_type(DataType type) noexcept
{
    return with_type(type, [](auto) {});
}

int32_t value_size(DataType type) noexcept
{
    int32_t size = 0;
    with_type(type, [&](auto value) { size = static_cast<int32_t>(sizeof value); });
    return size;
}

// This relies on the rule codes 1, 2 and 3 being equal to the number of values each rule reads;
// renumbering the codes would break it.
int32_t implicit_values_needed(int32_t rule) noexcept { return is_implicit(rule) ? rule : 0; }

int32_t parameters_needed(int32_t rule) noexcept
{
    switch (rule) {
    case kRawLinear: return 2;
    case kRawLinearCalibrated: return 3;
    default: return 1;
    }
}

bool polynomial_within_bound(int32_t parameterCount, int32_t count) noexcept
{
    if (parameterCount <= kPolynomialTermsPerPoint || count <= 0)
        return true;
    // The product is formed in 64 bits, where two 32-bit numbers cannot overflow. With 65
    // parameters, 258111 points (16777215 terms) still pass and 258112 do not.
    return int64_t{parameterCount} * int64_t{count} <= kPolynomialTermsBase;
}

uint64_t polynomial_terms() noexcept { return g_polynomialTerms.load(std::memory_order_relaxed); }

Status saw_period(DataType type, const void *implicit, int32_t &period) noexcept
{
    Status status = Status::unsupported_type;
    with_type(type, [&](auto zero) {
        using T = decltype(zero);
        // Three values are read with no count to check them against, so the caller must make sure
        // that implicit holds them.
        status = period_of(load<T>(implicit, 0), load<T>(implicit, 1), load<T>(implicit, 2), period);
    });
    return status;
}

Status expand_implicit(int32_t rule, DataType type, const void *raw, int32_t rawCount, int32_t count,
                       void *out) noexcept
{
    if (!is_implicit(rule) || !is_expandable_type(type))
        return Status::unsupported_type;
    if (rawCount < implicit_values_needed(rule) || !raw)
        return Status::too_few_values;
    Status status = Status::ok;
    with_type(type, [&](auto zero) {
        using T = decltype(zero);
        // Values are written through a typed pointer, so out must be aligned for the type, while
        // raw need not be.
        T *values = static_cast<T *>(out);
        switch (rule) {
        case kImplicitConstant: fill_constant(load<T>(raw, 0), count, values); break;
        case kImplicitLinear: fill_linear(load<T>(raw, 0), load<T>(raw, 1), count, values); break;
        // Only the saw rule is left here, as is_implicit has refused every other code. The period
        // is settled before the first write, so a failure leaves out untouched.
        default: {
            int32_t period = 0;
            status = period_of(load<T>(raw, 0), load<T>(raw, 1), load<T>(raw, 2), period);
            if (status == Status::ok)
                fill_saw(load<T>(raw, 0), load<T>(raw, 1), period, count, values);
            break;
        }
        }
    });
    return status;
}

Status expand_raw(int32_t rule, DataType rawType, const void *raw, int32_t rawCount, const double *parameters,
                  int32_t parameterCount, DataType outType, int32_t count, void *out) noexcept
{
    // The external representation codes are refused too; raw_rule maps them to one of these three.
    if (rule != kRawLinear && rule != kRawPolynomial && rule != kRawLinearCalibrated)
        return Status::unsupported_type;
    if (!is_expandable_type(rawType) || !is_expandable_type(outType))
        return Status::unsupported_type;
    if (!parameters || parameterCount < parameters_needed(rule))
        return Status::too_few_parameters;
    // With a count of 0 or less no raw values are needed and raw may be null; the call then
    // succeeds without writing anything.
    if (count > 0 && (!raw || rawCount < count))
        return Status::too_few_values;
    if (rule == kRawPolynomial && !polynomial_within_bound(parameterCount, count))
        return Status::beyond_work_bound;
    // Both types have passed is_expandable_type, so the results of with_type can be ignored. The
    // nesting compiles one loop per pair of raw and result type.
    with_type(rawType, [&](auto rawZero) {
        using Raw = decltype(rawZero);
        with_type(outType, [&](auto outZero) {
            using Out = decltype(outZero);
            raw_rule_values<Raw>(rule, raw, parameters, parameterCount, count, static_cast<Out *>(out));
        });
    });
    return Status::ok;
}

}  // namespace ivrel::expansion
