// String sequences and string lists (ivrel_string_list.h).
//
// The rest of the input is a packed string sequence (in a block of exactly
// its size); its texts are the runs ended by a NUL within the size.
// Properties: counting, measuring, indexing and unpacking agree with those
// texts (an unterminated tail is no text, and no walk reads past the size);
// packing the unpacked list gives the sequence up to its last NUL; clone,
// append, get (with and without unescaping) and match give the texts, the
// matches being the entries that strmatch accepts, in order.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ivrel_escapes.h"
#include "ivrel_string.h"
#include "ivrel_string_list.h"

namespace {

constexpr size_t kMaxSize = 1 << 16;

struct Texts {
    std::vector<size_t> starts;  // of the texts that end within the size
    size_t end = 0;              // just past the last NUL
};

Texts texts_of(const char *sequence, size_t size)
{
    Texts texts;
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        if (sequence[i] != '\0')
            continue;
        texts.starts.push_back(start);
        start = i + 1;
    }
    texts.end = start;
    return texts;
}

void check_list(const StringList *list, const char *sequence, const Texts &texts, size_t count,
                const std::string &detail)
{
    FUZZ_CHECK(list && list->count == static_cast<int32_t>(count), detail);
    for (size_t i = 0; i < count; ++i)
        FUZZ_CHECK(list->stream[i] && std::strcmp(list->stream[i], sequence + texts.starts[i]) == 0,
                   detail + " entry " + std::to_string(i));
}

void check_list_routines(StringList *list, const std::string &pattern, int32_t flags, const std::string &extra,
                         const std::string &detail)
{
    const int32_t count = list->count;
    StringList *clone = StringListClone(list);
    FUZZ_CHECK(clone && clone->count == count, detail);
    for (int32_t i = 0; i < count; ++i)
        FUZZ_CHECK(std::strcmp(clone->stream[i], list->stream[i]) == 0, detail);

    for (int32_t i = 0; i < count; ++i) {
        const std::string entry = list->stream[i];
        FUZZ_CHECK(fuzz::take(StringListGet(list, i, 0)) == entry, detail);
        int32_t length = 0;
        char *decoded = CvtEscToChar(entry.c_str(), 0, &length);
        const std::string wantUnescaped = decoded ? std::string(decoded) : entry;  // a text: up to a decoded NUL
        std::free(decoded);
        FUZZ_CHECK(fuzz::take(StringListGet(list, i, 1)) == wantUnescaped, detail);
    }
    FUZZ_CHECK(StringListGet(list, count, 0) == nullptr && StringListGet(list, -1, 0) == nullptr, detail);

    StringList *matches = StringListMatch(list, pattern.c_str(), flags);
    FUZZ_CHECK(matches != nullptr, detail);
    int32_t m = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (strmatch(list->stream[i], pattern.c_str(), flags) != 0)
            continue;
        FUZZ_CHECK(m < matches->count && std::strcmp(matches->stream[m], list->stream[i]) == 0, detail);
        ++m;
    }
    FUZZ_CHECK(m == matches->count, detail);
    StringListDelete(matches);

    FUZZ_CHECK(StringListAppend(&clone, const_cast<char *>(extra.c_str()), 0) == 1, detail);
    FUZZ_CHECK(clone->count == count + 1 && extra == clone->stream[count], detail);
    for (int32_t i = 0; i < count; ++i)
        FUZZ_CHECK(std::strcmp(clone->stream[i], list->stream[i]) == 0, detail);
    StringListPrint(clone);
    StringListDelete(clone);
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
    const int32_t flags = input.option() & 31;
    const std::string pattern = input.text();
    const std::string extra = input.text();
    const std::string rest = input.rest();
    const size_t n = rest.size();
    auto *sequence = static_cast<char *>(std::malloc(n ? n : 1));
    if (n)
        std::memcpy(sequence, rest.data(), n);
    const int32_t size32 = static_cast<int32_t>(n);
    const Texts texts = texts_of(sequence, n);
    const int32_t count = static_cast<int32_t>(texts.starts.size());
    const std::string detail = "sequence " + fuzz::show(rest) + " (" + std::to_string(count) + " texts)";

    FUZZ_CHECK(StringSequenceSizeToCount(sequence, size32) == count, detail);
    FUZZ_CHECK(StringSequenceCountToSize(sequence, count) == static_cast<int32_t>(texts.end), detail);
    for (int32_t i = 0; i <= count; ++i) {
        const char *got = StringSequenceGetString(sequence, i, size32);
        const char *want = i == 0 ? sequence : (i < count ? sequence + texts.starts[static_cast<size_t>(i)] : nullptr);
        FUZZ_CHECK(got == want, detail + " index " + std::to_string(i));
        if (i > 0 && i < count)
            FUZZ_CHECK(
                StringSequenceCountToSize(sequence, i) == static_cast<int32_t>(texts.starts[static_cast<size_t>(i)]),
                detail);
    }

    StringList *list = StringSequence2StringList(sequence, size32);
    if (count == 0) {
        FUZZ_CHECK(list == nullptr, detail);
    } else {
        check_list(list, sequence, texts, static_cast<size_t>(count), detail);
        for (int32_t k : {1, count / 2 + 1, count}) {
            StringList *first = StringSequenceCount2StringList(sequence, k);
            check_list(first, sequence, texts, static_cast<size_t>(k), detail + " first " + std::to_string(k));
            StringListDelete(first);
        }
        int32_t packedSize = -1;
        char *packed = StringList2StringSequence(list, &packedSize);
        FUZZ_CHECK(
            packed && packedSize == static_cast<int32_t>(texts.end) && std::memcmp(packed, sequence, texts.end) == 0,
            detail);
        std::free(packed);
        check_list_routines(list, pattern, flags, extra, detail);
        StringListDelete(list);
    }
    std::free(sequence);
    return 0;
}
