// The rules that turn a local column's raw values and generation parameters
// into the values its users see, over plain buffers: the column routines
// (measurement/sequence_representation.cpp) find the buffers, counts and
// types and report what these rules answer.
//
// No rule reads or writes outside the buffers it is given: every count is
// checked against what the rule reads, and a rule that cannot produce its
// values says why instead of producing part of them.
#pragma once

#include <cstdint>

#include "ivrel_datatypes.h"

namespace ivrel::expansion {

enum class Status {
    ok,
    unsupported_type,     // the raw, implicit or result type has no rule
    too_few_values,       // fewer raw (or implicit) values than the rule reads
    too_few_parameters,   // fewer generation parameters than the rule reads
    no_period,            // saw curve with an increment or a period of 0
    period_out_of_range,  // saw curve whose period is no 32-bit number
    beyond_work_bound     // raw polynomial of more terms than its points allow
};

// Representation codes.
inline constexpr int32_t kExplicit = 0;
inline constexpr int32_t kImplicitConstant = 1;
inline constexpr int32_t kImplicitLinear = 2;
inline constexpr int32_t kImplicitSaw = 3;
inline constexpr int32_t kRawLinear = 4;
inline constexpr int32_t kRawPolynomial = 5;
inline constexpr int32_t kFormula = 6;
inline constexpr int32_t kExternalComponent = 7;
inline constexpr int32_t kRawLinearExternal = 8;
inline constexpr int32_t kRawPolynomialExternal = 9;
inline constexpr int32_t kRawLinearCalibrated = 10;
inline constexpr int32_t kRawLinearCalibratedExternal = 11;

inline bool is_implicit(int32_t rule) noexcept { return rule >= kImplicitConstant && rule <= kImplicitSaw; }
// The raw rule a representation expands by (4, 5 or 10), 0 for none.
inline int32_t raw_rule(int32_t representation) noexcept
{
    switch (representation) {
    case kRawLinear:
    case kRawLinearExternal: return kRawLinear;
    case kRawPolynomial:
    case kRawPolynomialExternal: return kRawPolynomial;
    case kRawLinearCalibrated:
    case kRawLinearCalibratedExternal: return kRawLinearCalibrated;
    default: return 0;
    }
}

// The types the rules read and write: DT_SHORT, DT_FLOAT, DT_BYTE, DT_LONG,
// DT_DOUBLE.
bool is_expandable_type(DataType type) noexcept;
// Bytes of one value of an expandable type (0 for another).
int32_t value_size(DataType type) noexcept;

// Implicit values an implicit rule reads (1, 2, 3), parameters a raw rule
// needs at least (linear 2, polynomial 1, calibrated 3).
int32_t implicit_values_needed(int32_t rule) noexcept;
int32_t parameters_needed(int32_t rule) noexcept;

// The work of a raw polynomial (parameters times points: one term each) is
// bounded by what the column stores: any polynomial may compute up to
// kPolynomialTermsBase terms in all, and beyond that at most
// kPolynomialTermsPerPoint parameters (degree 63) per point.  A polynomial
// of a few parameters over any number of points, or of many parameters
// over a few points, stays within; thousands of parameters over thousands
// of points do not.
inline constexpr int64_t kPolynomialTermsBase = int64_t{1} << 24;
inline constexpr int32_t kPolynomialTermsPerPoint = 64;
// Whether a raw polynomial of parameterCount parameters over count points
// stays within that bound.
bool polynomial_within_bound(int32_t parameterCount, int32_t count) noexcept;

// Terms computed by raw polynomials since the process started (parameters
// times points of each expansion); only differences between two readings
// mean anything.
uint64_t polynomial_terms() noexcept;

// The period of a saw curve of the type from its implicit values (start,
// increment, end: three values of the type at `implicit`): (end - start) /
// increment, integers divided toward zero (DT_BYTE unsigned), floating
// types truncated toward zero.  no_period for an increment or a period of
// 0, period_out_of_range for a quotient beyond 32 bits (or not a number).
Status saw_period(DataType type, const void *implicit, int32_t &period) noexcept;

// Writes count values of the type to out (count * value_size(type) bytes) by
// the implicit rule (1 constant, 2 linear, 3 saw) from the rawCount values of
// the type at raw.
Status expand_implicit(int32_t rule, DataType type, const void *raw, int32_t rawCount, int32_t count,
                       void *out) noexcept;

// Writes count values of outType to out (count * value_size(outType) bytes)
// by the raw rule (4 linear, 5 polynomial, 10 calibrated) from the rawCount
// values of rawType at raw and the parameterCount parameters.  A polynomial
// beyond the work bound (polynomial_within_bound) gives beyond_work_bound
// and writes nothing.
Status expand_raw(int32_t rule, DataType rawType, const void *raw, int32_t rawCount, const double *parameters,
                  int32_t parameterCount, DataType outType, int32_t count, void *out) noexcept;

}  // namespace ivrel::expansion
