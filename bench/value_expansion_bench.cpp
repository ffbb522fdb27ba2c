// Values of local columns computed from their representation: the implicit
// rules (constant, linear, saw) and the raw rules (linear, polynomial,
// calibrated) expanding into DT_DOUBLE values through LC_GetValue, beside
// memcpy of the same number of bytes.  Each round drops the kept expansion
// (a new raw value sequence), so that every LC_GetValue expands anew; the
// bytes per second are those of the values made.
#include "bench_support.h"

#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_base_model.h"
#include "ivrel_datatypes.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_submatrix.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The sizes: 100,000 and 1,000,000 values (0.8 and 8 MB of DT_DOUBLE).
void value_counts(benchmark::internal::Benchmark *b) { b->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond); }

// A submatrix of n points with a column of the representation, raw values
// of the raw type and, for the raw rules, parameters and a measurement
// quantity of DT_DOUBLE.
class Setup {
public:
    Setup(int32_t n, int32_t representation, DataType rawType, const std::vector<double> &parameters)
    {
        std::vector<int32_t> points(static_cast<size_t>(n));
        submatrix_ = SM_Create(1, 0, "block");
        LocalColumn *x = LC_Create("x", DT_LONG, n, points.data());
        SM_AddLocalColumn(submatrix_, x, TRUE);
        releaseRef(x);

        const int32_t rawCount = representation <= 3 ? representation : n;
        std::vector<unsigned char> bytes;
        for (int32_t i = 0; i < rawCount; ++i) {
            const double value = representation == 3 && i == 2 ? 1000.0 : 0.5 + i;
            if (rawType == DT_SHORT) {
                const auto v = static_cast<int16_t>(i % 30000);
                bytes.insert(bytes.end(), reinterpret_cast<const unsigned char *>(&v),
                             reinterpret_cast<const unsigned char *>(&v) + sizeof v);
            } else {
                bytes.insert(bytes.end(), reinterpret_cast<const unsigned char *>(&value),
                             reinterpret_cast<const unsigned char *>(&value) + sizeof value);
            }
        }
        raw_ = SEQ_Create(rawType, rawCount, bytes.data(), nullptr, 10);
        column_ = LC_Create("c", rawType, rawCount, bytes.data());
        LC_SetSequenceRepresentation(column_, representation);
        LC_SetSubMat(column_, submatrix_);
        if (!parameters.empty()) {
            LC_SetParaValue(column_, static_cast<int32_t>(parameters.size()), parameters.data());
            quantity();
        }
    }
    ~Setup()
    {
        releaseRef(column_);
        releaseRef(raw_);
        releaseRef(instance_);
        releaseRef(attribute_);
        releaseRef(base_);
        releaseRef(element_);
        releaseRef(submatrix_);
    }
    Setup(const Setup &) = delete;
    Setup &operator=(const Setup &) = delete;

    // A new expansion: the raw values again, then the values.
    const void *expand() const
    {
        LC_SetRawValueSeq(column_, raw_);
        return LC_GetValue(column_);
    }
    LocalColumn *column() const { return column_; }

private:
    void quantity()
    {
        element_ = AE_Create("MeaQuantity", nullptr);
        base_ = BA_Create("datatype");
        attribute_ = AA_Create("DataType", base_);
        AA_SetDataType(attribute_, DT_LONG);
        AE_AddAttribute(element_, attribute_, TRUE);
        instance_ = IE_Create(element_);
        InstAttr *value = IA_Create(nullptr, attribute_);
        IE_AddAttribute(instance_, value, TRUE);
        const int32_t type = DT_DOUBLE;
        IA_SetValue(value, &type);
        releaseRef(value);
        LC_SetMeasurementQty(column_, instance_);
    }

    SubMat *submatrix_ = nullptr;
    Sequence *raw_ = nullptr;
    LocalColumn *column_ = nullptr;
    ApplElem *element_ = nullptr;
    BaseAttr *base_ = nullptr;
    ApplAttr *attribute_ = nullptr;
    InstElem *instance_ = nullptr;
};

void expand(benchmark::State &state, int32_t representation, DataType rawType, std::vector<double> parameters)
{
    const auto n = static_cast<int32_t>(state.range(0));
    Setup setup(n, representation, rawType, parameters);
    if (!setup.expand()) {
        state.SkipWithError("no values");
        return;
    }
    ValueStruct *value = LC_GetValueStruct(setup.column());
    if (!value || value->dataType != DT_DOUBLE || value->count != n)
        state.SkipWithError("not n DT_DOUBLE values");
    std::free(value);
    for (auto _ : state)
        benchmark::DoNotOptimize(setup.expand());
    state.SetBytesProcessed(int64_t(state.iterations()) * n * int64_t(sizeof(double)));
}

void LC_GetValue_ImplicitConstant(benchmark::State &state) { expand(state, 1, DT_DOUBLE, {}); }
void LC_GetValue_ImplicitLinear(benchmark::State &state) { expand(state, 2, DT_DOUBLE, {}); }
void LC_GetValue_ImplicitSaw(benchmark::State &state) { expand(state, 3, DT_DOUBLE, {}); }
void LC_GetValue_RawLinear(benchmark::State &state) { expand(state, 4, DT_SHORT, {0.5, 0.01}); }
void LC_GetValue_RawPolynomial(benchmark::State &state) { expand(state, 5, DT_SHORT, {0.5, 0.01, 0.001}); }
void LC_GetValue_RawLinearCalibrated(benchmark::State &state) { expand(state, 10, DT_DOUBLE, {0.5, 2, 0.25}); }

// The peer: a fresh buffer of the same bytes, copied.
void Memcpy_Fresh(benchmark::State &state)
{
    const auto n = static_cast<size_t>(state.range(0));
    std::vector<double> source(n, 1.5);
    for (auto _ : state) {
        auto *target = static_cast<double *>(std::malloc(n * sizeof(double)));
        std::memcpy(target, source.data(), n * sizeof(double));
        benchmark::DoNotOptimize(target);
        std::free(target);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n * sizeof(double)));
}

BENCHMARK(LC_GetValue_ImplicitConstant)->Apply(value_counts);
BENCHMARK(LC_GetValue_ImplicitLinear)->Apply(value_counts);
BENCHMARK(LC_GetValue_ImplicitSaw)->Apply(value_counts);
BENCHMARK(LC_GetValue_RawLinear)->Apply(value_counts);
BENCHMARK(LC_GetValue_RawPolynomial)->Apply(value_counts);
BENCHMARK(LC_GetValue_RawLinearCalibrated)->Apply(value_counts);
BENCHMARK(Memcpy_Fresh)->Apply(value_counts);

}  // namespace
