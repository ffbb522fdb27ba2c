// Reading the elements of a packed text Sequence from the last to the first,
// beside the same walk over a plain array of texts.
#include "bench_support.h"

#include "ivrel_datatypes.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Lays the texts end to end, each closed by its own zero byte: n = 2 gives 16 bytes, with "value
// 1" starting at offset 8. From "value 10" on the texts are longer, so an index alone does not
// give an offset.
std::string packed_texts(int32_t n)
{
    std::string packed;
    for (int32_t i = 0; i < n; ++i) {
        packed += "value " + std::to_string(i);
        packed += '\0';
    }
    return packed;
}

void SEQ_GetElement_Backwards(benchmark::State &state)
{
    const int32_t n = int32_t(state.range(0));
    const std::string packed = packed_texts(n);
    Sequence *sequence = SEQ_Create(DT_STRING, n, packed.data(), nullptr, 0);
    for (auto _ : state) {
        // The index must stay signed: the walk ends when it reaches -1.
        for (int32_t i = n - 1; i >= 0; --i)
            benchmark::DoNotOptimize(SEQ_GetElement(sequence, i));
    }
    // Checked once, outside the timed loop; strcmp is nonzero on a difference.
    if (std::strcmp(static_cast<const char *>(SEQ_GetElement(sequence, n - 1)),
                    ("value " + std::to_string(n - 1)).c_str()))
        state.SkipWithError("wrong element");
    releaseRef(sequence);
}

void Vector_GetText_Backwards(benchmark::State &state)
{
    const int32_t n = int32_t(state.range(0));
    const std::string packed = packed_texts(n);
    std::vector<const char *> texts;
    // Steps over each text and its zero byte, untimed. The pointers lead into packed, which must
    // stay unchanged while they are used.
    for (size_t at = 0; at < packed.size(); at += std::strlen(packed.data() + at) + 1)
        texts.push_back(packed.data() + at);
    for (auto _ : state) {
        for (int32_t i = n - 1; i >= 0; --i)
            benchmark::DoNotOptimize(texts[size_t(i)]);
    }
}

BENCHMARK(SEQ_GetElement_Backwards)->Apply(bench::sizes);
BENCHMARK(Vector_GetText_Backwards)->Apply(bench::sizes);

}  // namespace
