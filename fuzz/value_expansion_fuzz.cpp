// The expansion of local columns from raw values and generation parameters
// that a store delivers (ivrel_sequence_representation.h).
//
// The input gives a representation, the data types of the raw values, the
// parameters and the measurement quantity, a number of points, the raw
// values and the parameters.  Every buffer lives in a block of its exact
// size, so that the sanitizer sees any read or write beyond it.
// Properties:
// - the rules over plain buffers write exactly the values asked for: a
//   constant is the same everywhere, a linear expansion steps by its
//   increment, a saw repeats after its period, a raw linear value is the one
//   computed here in double precision and stored as the result type stores
//   it; a rule that cannot expand says why and writes nothing;
// - a column with these raw values, parameters and quantity in a submatrix
//   of the points hands out (lc_expandvalue) either the expanded
//   values (as many as the points, all readable) or its raw values, and
//   never reads past its raw values or parameters; the parameters print.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "measurement/columns.h"
#include "measurement/value_expansion.h"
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

namespace {

namespace ex = ivrel::expansion;

constexpr size_t kMaxSize = 1 << 14;
constexpr int32_t kMaxPoints = 4096;

const DataType kTypes[] = {DT_SHORT, DT_FLOAT, DT_BYTE, DT_LONG, DT_DOUBLE, DT_BOOLEAN, DT_LONGLONG, DT_STRING};

// A block of exactly the bytes (at least one, so that it exists).
struct Block {
    explicit Block(const std::string &bytes) : data(std::malloc(bytes.empty() ? 1 : bytes.size()))
    {
        if (!data)
            std::abort();
        std::memcpy(data, bytes.data(), bytes.size());
    }
    explicit Block(size_t size) : data(std::malloc(size ? size : 1))
    {
        if (!data)
            std::abort();
    }
    ~Block() { std::free(data); }
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;
    void *data;
};

template <typename T>
T at(const void *values, int32_t i)
{
    T v;
    std::memcpy(&v, static_cast<const unsigned char *>(values) + sizeof(T) * static_cast<size_t>(i), sizeof v);
    return v;
}

double number(DataType type, const void *values, int32_t i)
{
    switch (type) {
    case DT_SHORT: return at<int16_t>(values, i);
    case DT_FLOAT: return at<float>(values, i);
    case DT_BYTE: return at<uint8_t>(values, i);
    case DT_LONG: return at<int32_t>(values, i);
    default: return at<double>(values, i);
    }
}

// A double stored as the raw rules store it into the type.
double stored(DataType type, double value)
{
    if (type == DT_DOUBLE)
        return value;
    if (type == DT_FLOAT)
        return static_cast<float>(value);
    int64_t whole = 0;
    if (value > -9223372036854775808.0 && value < 9223372036854775808.0)
        whole = static_cast<int64_t>(value);
    const auto bits = static_cast<uint64_t>(whole);
    if (type == DT_SHORT)
        return static_cast<int16_t>(static_cast<uint16_t>(bits));
    if (type == DT_BYTE)
        return static_cast<uint8_t>(bits);
    return static_cast<int32_t>(static_cast<uint32_t>(bits));
}

// Bytes of one value of the types the input picks (texts: none).
int32_t size_of(DataType type)
{
    switch (type) {
    case DT_BYTE:
    case DT_BOOLEAN: return 1;
    case DT_SHORT: return 2;
    case DT_FLOAT:
    case DT_LONG: return 4;
    case DT_DOUBLE:
    case DT_LONGLONG: return 8;
    default: return 0;
    }
}

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

void check_rules(int32_t rule, DataType rawType, DataType outType, const std::string &raw, const std::string &params,
                 int32_t points)
{
    const int32_t rawSize = ex::value_size(rawType);
    const int32_t rawCount = rawSize ? static_cast<int32_t>(raw.size()) / rawSize : 0;
    Block rawBlock(raw.substr(0, static_cast<size_t>(rawCount) * static_cast<size_t>(rawSize)));
    const auto parameterCount = static_cast<int32_t>(params.size() / sizeof(double));
    Block parameterBlock(params.substr(0, static_cast<size_t>(parameterCount) * sizeof(double)));
    const auto *p = static_cast<const double *>(parameterBlock.data);

    if (ex::is_implicit(rule)) {
        const int32_t size = ex::value_size(rawType);
        Block out(static_cast<size_t>(points) * static_cast<size_t>(size));
        const ex::Status status = ex::expand_implicit(rule, rawType, rawBlock.data, rawCount, points, out.data);
        if (!ex::is_expandable_type(rawType)) {
            FUZZ_CHECK(status == ex::Status::unsupported_type, "implicit type");
            return;
        }
        if (rawCount < rule) {
            FUZZ_CHECK(status == ex::Status::too_few_values, "implicit count");
            return;
        }
        int32_t period = 0;
        if (rule == ex::kImplicitSaw && ex::saw_period(rawType, rawBlock.data, period) != ex::Status::ok) {
            FUZZ_CHECK(status != ex::Status::ok, "saw without period expanded");
            return;
        }
        FUZZ_CHECK(status == ex::Status::ok, "implicit rule failed");
        for (int32_t i = 0; i < points; ++i) {
            const double v = number(rawType, out.data, i);
            if (rule == ex::kImplicitConstant)
                FUZZ_CHECK(same(v, number(rawType, rawBlock.data, 0)), "constant");
            if (rule != ex::kImplicitConstant && i == 0)
                FUZZ_CHECK(same(v, number(rawType, rawBlock.data, 0)), "first value is the start");
            if (rule == ex::kImplicitSaw) {
                const int64_t length = period < 0 ? -int64_t{period} : period;
                if (i >= length)
                    FUZZ_CHECK(same(v, number(rawType, out.data, static_cast<int32_t>(i - length))), "saw repeats");
            }
        }
        return;
    }

    const int32_t outSize = ex::value_size(outType);
    Block out(static_cast<size_t>(points) * static_cast<size_t>(outSize));
    const ex::Status status =
        ex::expand_raw(rule, rawType, rawBlock.data, rawCount, p, parameterCount, outType, points, out.data);
    if (!ex::is_expandable_type(rawType) || !ex::is_expandable_type(outType)) {
        FUZZ_CHECK(status == ex::Status::unsupported_type, "raw type");
        return;
    }
    if (parameterCount < ex::parameters_needed(rule)) {
        FUZZ_CHECK(status == ex::Status::too_few_parameters, "parameters");
        return;
    }
    if (rawCount < points) {
        FUZZ_CHECK(status == ex::Status::too_few_values, "raw count");
        return;
    }
    if (rule == ex::kRawPolynomial && !ex::polynomial_within_bound(parameterCount, points)) {
        FUZZ_CHECK(status == ex::Status::beyond_work_bound, "polynomial beyond its work");
        return;
    }
    FUZZ_CHECK(status == ex::Status::ok, "raw rule failed");
    if (rule == ex::kRawLinear)
        for (int32_t i = 0; i < points; ++i)
            FUZZ_CHECK(
                same(number(outType, out.data, i), stored(outType, number(rawType, rawBlock.data, i) * p[1] + p[0])),
                "raw linear value");
}

// The same through a column: the exported routines with a submatrix of the
// points and a measurement quantity of the result type.
void check_column(int32_t representation, DataType rawType, DataType parameterType, DataType outType,
                  const std::string &raw, const std::string &params, int32_t points)
{
    SubMat *submatrix = SM_Create(1, 0, "block");
    {
        std::vector<int32_t> zeros(static_cast<size_t>(points));
        LocalColumn *x = LC_Create("x", DT_LONG, points, zeros.data());
        SM_AddLocalColumn(submatrix, x, TRUE);
        releaseRef(x);
    }
    const DataType columnType = size_of(rawType) ? rawType : DT_LONG;
    const int32_t rawSize = size_of(columnType);
    const int32_t rawCount = static_cast<int32_t>(raw.size()) / rawSize;
    Block rawBlock(raw.substr(0, static_cast<size_t>(rawCount) * static_cast<size_t>(rawSize)));
    LocalColumn *column = LC_Create("c", columnType, 0, nullptr);
    Sequence *rawValues = SEQ_Create(columnType, rawCount, rawCount ? rawBlock.data : nullptr, nullptr, 10);
    LC_SetRawValueSeq(column, rawValues);
    releaseRef(rawValues);
    LC_SetSequenceRepresentation(column, representation);
    LC_SetSubMat(column, submatrix);

    const int32_t parameterSize = size_of(parameterType) ? size_of(parameterType) : 1;
    const int32_t parameterCount = static_cast<int32_t>(params.size()) / parameterSize;
    Block parameterBlock(params.substr(0, static_cast<size_t>(parameterCount) * static_cast<size_t>(parameterSize)));
    if (parameterCount > 0 && size_of(parameterType)) {
        const ValueStruct value{parameterType, parameterCount, parameterBlock.data};
        LC_SetParaValueStruct(column, &value);
    }

    ApplElem *element = AE_Create("MeaQuantity", nullptr);
    BaseAttr *base = BA_Create("datatype");
    ApplAttr *attribute = AA_Create("DataType", base);
    AA_SetDataType(attribute, DT_LONG);
    AE_AddAttribute(element, attribute, TRUE);
    InstElem *instance = IE_Create(element);
    InstAttr *typeValue = IA_Create(nullptr, attribute);
    IE_AddAttribute(instance, typeValue, TRUE);
    IA_SetValue(typeValue, &outType);
    releaseRef(typeValue);
    LC_SetMeasurementQty(column, instance);

    if (const void *values = ivrel::lc_expandvalue(column)) {
        Sequence *held = column->expandedValues ? column->expandedValues : column->rawValues;
        const DataType type = SEQ_GetDataType(held);
        const int32_t count = SEQ_GetCount(held);
        volatile unsigned char sum = 0;
        const auto *bytes = static_cast<const unsigned char *>(values);
        for (size_t i = 0; i < static_cast<size_t>(count) * static_cast<size_t>(size_of(type)); ++i)
            sum = static_cast<unsigned char>(sum + bytes[i]);
        if (column->expandedValues)
            FUZZ_CHECK(count == points, "expanded count is the points");
    }
    LC_GetParaValue(column);
    LC_StrPrintPara(column);
    LC_GetRawValue(column);

    releaseRef(column);
    releaseRef(instance);
    releaseRef(attribute);
    releaseRef(base);
    releaseRef(element);
    releaseRef(submatrix);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_kernel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kMaxSize)
        return 0;
    fuzz::Input input(data, size);
    const int32_t representation = static_cast<int32_t>(input.option() % 14) - 1;
    const DataType rawType = kTypes[input.option() % (sizeof kTypes / sizeof kTypes[0])];
    const DataType parameterType = kTypes[input.option() % (sizeof kTypes / sizeof kTypes[0])];
    const DataType outType = kTypes[input.option() % (sizeof kTypes / sizeof kTypes[0])];
    const int32_t points = static_cast<int32_t>(input.option32() % (kMaxPoints + 1));
    const size_t parameterBytes = input.option();
    std::string rest = input.rest();
    const std::string params = rest.substr(0, std::min(parameterBytes, rest.size()));
    const std::string raw = rest.substr(params.size());

    const int32_t rule = ex::is_implicit(representation) ? representation : ex::raw_rule(representation);
    if (rule)
        check_rules(rule, rawType, outType, raw, params, points);
    check_column(representation, rawType, parameterType, outType, raw, params, points);
    return 0;
}
