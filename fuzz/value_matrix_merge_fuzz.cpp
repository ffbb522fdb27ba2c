// The merge of the independent columns of two to five submatrices into the
// row maps of one value matrix: each row maps to at most one point of each
// submatrix, no entry points past its column, every point lands in exactly
// one row, and the maps equal those of a reference merge written here.
// Input: a byte for the number of submatrices and one for the type, then
// per submatrix a length byte and one byte per value (values from a small
// range, so that ties are common; 0xFF is NaN for the real types).
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "internal/measurement.h"
#include "ivrel_datatypes.h"

namespace {

// A value as the reference orders it: NaN after every number and equal to
// nothing.
struct Key {
    double number;
    bool nan;
};

bool less(const Key &a, const Key &b) { return !a.nan && (b.nan || a.number < b.number); }
bool equal(const Key &a, const Key &b) { return !a.nan && !b.nan && a.number == b.number; }

// The reference: the rule of the merge, written for keys.
std::vector<std::vector<int32_t>> reference(const std::vector<std::vector<Key>> &columns)
{
    const size_t k = columns.size();
    std::vector<std::vector<int32_t>> maps(k);
    std::vector<size_t> at(k, 0);
    for (;;) {
        int smallest = -1;
        for (size_t s = 0; s < k; ++s)
            if (at[s] < columns[s].size() &&
                (smallest < 0 || less(columns[s][at[s]], columns[static_cast<size_t>(smallest)][at[smallest]])))
                smallest = static_cast<int>(s);
        if (smallest < 0)
            break;
        const Key minimum = columns[static_cast<size_t>(smallest)][at[static_cast<size_t>(smallest)]];
        for (size_t s = 0; s < k; ++s) {
            const int32_t n = static_cast<int32_t>(columns[s].size());
            if (at[s] >= columns[s].size())
                maps[s].push_back(-n);
            else if (static_cast<int>(s) == smallest || equal(columns[s][at[s]], minimum))
                maps[s].push_back(static_cast<int32_t>(++at[s]));
            else
                maps[s].push_back(-static_cast<int32_t>(at[s] + 1));
        }
    }
    return maps;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_kernel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 4096)
        return 0;
    size_t at = 0;
    const size_t k = 2 + data[at++] % 4;
    static const int32_t types[] = {DT_DOUBLE, DT_FLOAT, DT_SHORT, DT_LONG, DT_DATE};
    const int32_t type = types[data[at++] % 5];
    std::vector<std::vector<Key>> keys(k);
    std::vector<std::vector<double>> doubles(k);
    std::vector<std::vector<float>> floats(k);
    std::vector<std::vector<int16_t>> shorts(k);
    std::vector<std::vector<int32_t>> longs(k);
    std::vector<std::vector<std::string>> texts(k);
    std::vector<std::vector<const char *>> textPointers(k);
    for (size_t s = 0; s < k; ++s) {
        const size_t n = at < size ? data[at++] % 48 : 0;
        for (size_t i = 0; i < n && at < size; ++i) {
            const uint8_t b = data[at++];
            const bool nan = b == 0xFF && (type == DT_DOUBLE || type == DT_FLOAT);
            const int value = static_cast<int>(b % 16) - 4;
            keys[s].push_back({static_cast<double>(value), nan});
            doubles[s].push_back(nan ? std::numeric_limits<double>::quiet_NaN() : value);
            floats[s].push_back(nan ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(value));
            shorts[s].push_back(static_cast<int16_t>(value));
            longs[s].push_back(value);
            // Texts of one length order as their numbers.
            texts[s].push_back(std::string(1, static_cast<char>('a' + (value + 4))));
        }
    }
    std::vector<varnek::MergeInput> inputs(k);
    for (size_t s = 0; s < k; ++s) {
        for (const std::string &t : texts[s])
            textPointers[s].push_back(t.c_str());
        inputs[s].count = static_cast<int32_t>(keys[s].size());
        switch (type) {
        case DT_DOUBLE: inputs[s].values = doubles[s].data(); break;
        case DT_FLOAT: inputs[s].values = floats[s].data(); break;
        case DT_SHORT: inputs[s].values = shorts[s].data(); break;
        case DT_LONG: inputs[s].values = longs[s].data(); break;
        default: inputs[s].texts = textPointers[s].data(); break;
        }
    }
    std::vector<int32_t *> maps(k, nullptr);
    int32_t rows = -1;
    FUZZ_CHECK(varnek::merge_rows(type, inputs.data(), static_cast<int32_t>(k), maps.data(), rows), "merge failed");
    const auto expected = reference(keys);
    FUZZ_CHECK(static_cast<size_t>(rows) == expected[0].size(), "row count");
    for (size_t s = 0; s < k; ++s) {
        const int32_t n = inputs[s].count;
        int32_t placed = 0;
        for (int32_t r = 0; r < rows; ++r) {
            const int32_t e = maps[s][r];
            FUZZ_CHECK(e == expected[s][static_cast<size_t>(r)], "map differs from the reference");
            // At most one point per row, never past the column, each point
            // once and in order.
            FUZZ_CHECK(e <= n && -e <= n, "entry past the column");
            if (e > 0) {
                FUZZ_CHECK(e == placed + 1, "points out of order");
                placed = e;
            } else {
                FUZZ_CHECK(-e == (placed < n ? placed + 1 : n), "next point wrong");
            }
        }
        FUZZ_CHECK(placed == n, "a point is in no row");
        std::free(maps[s]);
    }
    for (int32_t r = 0; r < rows; ++r) {
        bool any = false;
        for (size_t s = 0; s < k; ++s)
            any = any || expected[s][static_cast<size_t>(r)] > 0;
        FUZZ_CHECK(any, "a row without point");
    }
    return 0;
}
