// The merge of the independent columns of several submatrices into the row
// maps of one value matrix: each row takes the smallest value not yet placed
// of every submatrix, equal values sharing the row.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "internal/measurement.h"
#include "ivrel_datatypes.h"

namespace {

struct Shorts {
    using Value = int16_t;
    static bool less(Value a, Value b) noexcept { return a < b; }
    static bool equal(Value a, Value b) noexcept { return a == b; }
};
struct Longs {
    using Value = int32_t;
    static bool less(Value a, Value b) noexcept { return a < b; }
    static bool equal(Value a, Value b) noexcept { return a == b; }
};
// NaN sorts after every number and equals nothing, itself included: each
// NaN takes a row of its own, the submatrices' in their order.
template <typename T>
struct Reals {
    using Value = T;
    static bool less(Value a, Value b) noexcept
    {
        if (std::isnan(a))
            return false;
        if (std::isnan(b))
            return true;
        return a < b;
    }
    static bool equal(Value a, Value b) noexcept { return a == b; }
};
// Texts byte by byte as unsigned values; a missing text as the empty one.
struct Texts {
    using Value = const char *;
    static bool less(Value a, Value b) noexcept { return std::strcmp(a ? a : "", b ? b : "") < 0; }
    static bool equal(Value a, Value b) noexcept { return std::strcmp(a ? a : "", b ? b : "") == 0; }
};

const char *merge_type_name(int32_t dataType) noexcept
{
    const char *name = DataTypeToName(static_cast<DataType>(dataType));
    return name ? name : "unknown";
}

void free_maps(int32_t **maps, int32_t count) noexcept
{
    for (int32_t s = 0; s < count; ++s) {
        std::free(maps[s]);
        maps[s] = nullptr;
    }
}

// Every map grown to `capacity` entries; false (the maps as they were) when
// memory runs out.
bool grow(int32_t **maps, int32_t count, int64_t capacity) noexcept
{
    for (int32_t s = 0; s < count; ++s) {
        void *grown = std::realloc(maps[s], static_cast<size_t>(capacity) * sizeof(int32_t));
        if (!grown)
            return false;
        maps[s] = static_cast<int32_t *>(grown);
    }
    return true;
}

template <typename Order>
bool merge(const varnek::MergeInput *inputs, int32_t count, int32_t **maps, int32_t &rows) noexcept
{
    using Value = typename Order::Value;
    rows = 0;
    int64_t total = 0;
    for (int32_t s = 0; s < count; ++s) {
        maps[s] = nullptr;
        const int32_t n = inputs[s].count > 0 ? inputs[s].count : 0;
        total += n;
    }
    if (total == 0)
        return true;
    if (total > INT32_MAX) {
        VARNEK_REPORT(AO_OUT_OF_RANGE, "Rows of the merged submatrices");
        return false;
    }
    // At most all points together make a row each: every map gets room for
    // that many entries, of which only those the rows take are touched (a
    // large block's untouched pages cost no memory), and gives the rest back
    // at the end.
    int64_t capacity = total;
    auto *cursor = static_cast<int32_t *>(std::calloc(static_cast<size_t>(count), sizeof(int32_t)));
    auto *values = static_cast<const Value **>(std::malloc(static_cast<size_t>(count) * sizeof(Value *)));
    auto *ends = static_cast<int32_t *>(std::malloc(static_cast<size_t>(count) * sizeof(int32_t)));
    bool ok = cursor && values && ends && grow(maps, count, capacity);
    if (ok) {
        for (int32_t s = 0; s < count; ++s) {
            ends[s] = inputs[s].count > 0 ? inputs[s].count : 0;
            if constexpr (std::is_same_v<Value, const char *>)
                values[s] = inputs[s].texts;
            else
                values[s] = static_cast<const Value *>(inputs[s].values);
        }
    }
    int64_t r = 0;
    while (ok) {
        int32_t smallest = -1;
        for (int32_t s = 0; s < count; ++s)
            if (cursor[s] < ends[s] &&
                (smallest < 0 || Order::less(values[s][cursor[s]], values[smallest][cursor[smallest]])))
                smallest = s;
        if (smallest < 0)
            break;
        const Value minimum = values[smallest][cursor[smallest]];
        for (int32_t s = 0; s < count; ++s) {
            int32_t &c = cursor[s];
            if (c >= ends[s])
                maps[s][r] = -ends[s];
            else if (s == smallest || Order::equal(values[s][c], minimum))
                maps[s][r] = ++c;
            else
                maps[s][r] = -(c + 1);
        }
        ++r;
    }
    std::free(ends);
    std::free(values);
    std::free(cursor);
    if (!ok) {
        free_maps(maps, count);
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    // Give back the room no row took (a shrink that fails keeps the map).
    if (r < capacity)
        for (int32_t s = 0; s < count; ++s)
            if (void *shrunk = std::realloc(maps[s], static_cast<size_t>(r) * sizeof(int32_t)))
                maps[s] = static_cast<int32_t *>(shrunk);
    rows = static_cast<int32_t>(r);
    return true;
}

}  // namespace

bool varnek::merge_rows(int32_t dataType, const MergeInput *inputs, int32_t count, int32_t **maps,
                        int32_t &rows) noexcept
{
    rows = 0;
    switch (dataType) {
    case DT_SHORT: return merge<Shorts>(inputs, count, maps, rows);
    case DT_LONG: return merge<Longs>(inputs, count, maps, rows);
    case DT_FLOAT: return merge<Reals<float>>(inputs, count, maps, rows);
    case DT_DOUBLE: return merge<Reals<double>>(inputs, count, maps, rows);
    case DT_DATE: return merge<Texts>(inputs, count, maps, rows);
    default: {
        char text[96];
        std::snprintf(text, sizeof text, "Datatype <%s> of independent column", merge_type_name(dataType));
        VARNEK_REPORT(AO_NOT_IMPLEMENTED, text);
        for (int32_t s = 0; s < count; ++s)
            maps[s] = nullptr;
        return false;
    }
    }
}
