// Sequences over packed buffers (ivrel_sequence.h).
//
// The rest of the input becomes the value buffer of a Sequence of one data
// type (SEQ_SetValuePtr takes the block over); texts, byte strings and blobs
// are walked here from their layout.  Properties:
// - the count is that of the whole elements in the buffer, each element
//   read through SEQ_GetElement is the walked one, and no reader goes past
//   the buffer or the count;
// - the cursor texts of strings are the texts, the whole text of strings is
//   the quoted texts joined by ",\n", that of DT_LONG values the numbers
//   joined by ", " with the line feeds of the items per line;
// - SEQ_Copy gives equal elements and SEQ_Compare 0; setting an element and
//   reading it back gives the value set, the others unchanged, also after
//   packing again; setting a run of elements from a value struct gives
//   them, in place or appended; finding an element gives the first equal
//   one;
// - a string list set on a Sequence (SEQ_SetStringList) reads back text by
//   text, and one that is shorter than the Sequence's count leaves the
//   elements beyond it absent (SEQ_Copy is left out there: it walks the
//   count's texts through the buffer, a known fault being fixed apart).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ivrel_sequence.h"
#include "ivrel_stream.h"
#include "ivrel_string_list.h"

namespace {

constexpr size_t kMaxSize = 1 << 14;

const DataType kTypes[] = {
    DT_STRING, DT_DATE,   DT_EXTERNALREFERENCE, DT_BYTESTR, DT_BLOB,     DT_SHORT, DT_FLOAT, DT_BOOLEAN, DT_BYTE,
    DT_LONG,   DT_DOUBLE, DT_LONGLONG,          DT_COMPLEX, DT_DCOMPLEX, DT_ENUM,  DT_ID,    DT_UNKNOWN};

// One element of a packed buffer: where it starts and how long it is.
struct Element {
    size_t offset;
    size_t length;
};

// The whole elements of a buffer of the type, from the start.
std::vector<Element> walk(DataType type, const unsigned char *buffer, size_t size)
{
    std::vector<Element> elements;
    size_t at = 0;
    const int texts = type == DT_EXTERNALREFERENCE ? 3 : 1;
    while (at < size) {
        size_t end = at;
        if (type == DT_BYTESTR) {
            if (size - end < 4 || size - end - 4 < fuzz::word_at(buffer + end))
                break;
            end += 4 + size_t{fuzz::word_at(buffer + end)};
        } else if (type == DT_BLOB) {
            if (size - end < 4)
                break;
            const uint32_t header = fuzz::word_at(buffer + end);
            if (size - end - 4 < header)
                break;
            if (header > 0 && buffer[end + 4 + header - 1] != '\0')
                break;
            end += 4 + size_t{header};
            if (size - end < 4 || size - end - 4 < fuzz::word_at(buffer + end))
                break;
            end += 4 + size_t{fuzz::word_at(buffer + end)};
        } else {
            bool whole = true;
            for (int t = 0; t < texts && whole; ++t) {
                const void *nul = end < size ? std::memchr(buffer + end, '\0', size - end) : nullptr;
                if (!nul)
                    whole = false;
                else
                    end = static_cast<size_t>(static_cast<const unsigned char *>(nul) - buffer) + 1;
            }
            if (!whole)
                break;
        }
        elements.push_back({at, end - at});
        at = end;
    }
    return elements;
}

bool is_text(DataType type) { return type == DT_STRING || type == DT_DATE || type == DT_EXTERNALREFERENCE; }
bool is_flat(DataType type) { return type == DT_BYTESTR || type == DT_BLOB; }

int32_t fixed_size(DataType type)
{
    switch (type) {
    case DT_SHORT: return 2;
    case DT_FLOAT:
    case DT_LONG:
    case DT_ENUM: return 4;
    case DT_BOOLEAN:
    case DT_BYTE: return 1;
    case DT_DOUBLE:
    case DT_LONGLONG:
    case DT_COMPLEX: return 8;
    case DT_DCOMPLEX: return 16;
    default: return 0;
    }
}

// The element as SEQ_GetElement gives it, compared with the walked bytes.
void check_element(Sequence *s, DataType type, int32_t i, const unsigned char *buffer, const Element &e,
                   const std::string &detail)
{
    void *got = SEQ_GetElement(s, i);
    const std::string where = detail + " element " + std::to_string(i);
    FUZZ_CHECK(got != nullptr, where);
    if (is_text(type)) {
        FUZZ_CHECK(std::memcmp(got, buffer + e.offset, e.length) == 0, where);
    } else if (type == DT_BYTESTR) {
        auto *bytes = static_cast<ByteStream *>(got);
        FUZZ_CHECK(bytes->length == static_cast<int32_t>(e.length - 4), where);
        if (bytes->length > 0)
            FUZZ_CHECK(std::memcmp(bytes->stream, buffer + e.offset + 4, e.length - 4) == 0, where);
        std::free(bytes);
    } else if (type == DT_BLOB) {
        auto *blob = static_cast<BlobRecord *>(got);
        const uint32_t header = fuzz::word_at(buffer + e.offset);
        FUZZ_CHECK(blob->headerLength == static_cast<int32_t>(header), where);
        if (header)
            FUZZ_CHECK(std::strcmp(blob->header, reinterpret_cast<const char *>(buffer + e.offset + 4)) == 0, where);
        const uint32_t values = fuzz::word_at(buffer + e.offset + 4 + header);
        FUZZ_CHECK(blob->valueLength == static_cast<int32_t>(values), where);
        if (values)
            FUZZ_CHECK(std::memcmp(blob->values, buffer + e.offset + 8 + header, values) == 0, where);
        std::free(blob);
    } else {
        FUZZ_CHECK(std::memcmp(got, buffer + e.offset, e.length) == 0, where);
    }
}

// The texts a string Sequence's whole text and cursor give.
void check_texts(Sequence *s, DataType type, const std::vector<std::string> &texts, const std::string &detail)
{
    if (type != DT_STRING && type != DT_DATE)
        return;
    std::string want;
    for (size_t i = 0; i < texts.size(); ++i)
        want += "\"" + texts[i] + "\"" + (i + 1 < texts.size() ? ",\n" : "");
    if (texts.empty())
        want = "no values";
    const char *whole = SEQ_StrPrint(s);
    FUZZ_CHECK(whole && want == whole, detail + " whole text " + fuzz::show(whole));
    for (size_t i = 0; i < texts.size() && i < 8; ++i) {
        const char *text = SEQ_MoveAbsolute(s, static_cast<int32_t>(i));
        FUZZ_CHECK(text && texts[i] == text, detail + " cursor " + std::to_string(i));
    }
}

void check_long_text(Sequence *s, const unsigned char *buffer, int32_t count, int32_t perLine,
                     const std::string &detail)
{
    std::string want;
    for (int32_t i = 0; i < count; ++i) {
        int32_t v;
        std::memcpy(&v, buffer + 4 * static_cast<size_t>(i), 4);
        want += std::to_string(v);
        if (i != count - 1)
            want += ", ";
        if (i != 0 && i % (perLine > 0 ? perLine : 1) == 0)
            want += "\n";
    }
    if (count < 1)
        want = "no values";
    const char *whole = SEQ_StrPrint(s);
    FUZZ_CHECK(whole && want == whole, detail + " whole text " + fuzz::show(whole) + "; expected " + fuzz::show(want));
}

// A new value for element i, made of the extra text.
struct NewValue {
    std::string text;  // texts: one, or three packed
    ByteStream bytes{};
    BlobRecord blob{};
    unsigned char fixed[16] = {};
    const void *pointer(DataType type) const
    {
        if (is_text(type))
            return text.c_str();
        if (type == DT_BYTESTR)
            return &bytes;
        if (type == DT_BLOB)
            return &blob;
        return fixed;
    }
};

NewValue new_value(DataType type, const std::string &extra)
{
    NewValue v;
    v.text = type == DT_EXTERNALREFERENCE ? extra + '\0' + "text/plain" + '\0' + extra : extra;
    v.bytes = ByteStream{static_cast<int32_t>(extra.size()),
                         reinterpret_cast<unsigned char *>(const_cast<char *>(extra.data()))};
    v.blob = BlobRecord{static_cast<int32_t>(extra.size()), const_cast<char *>(extra.c_str()),
                        static_cast<int32_t>(extra.size()),
                        reinterpret_cast<unsigned char *>(const_cast<char *>(extra.data()))};
    std::memcpy(v.fixed, extra.data(), extra.size() < sizeof v.fixed ? extra.size() : sizeof v.fixed);
    return v;
}

bool element_is(Sequence *s, DataType type, int32_t i, const NewValue &v)
{
    void *got = SEQ_GetElement(s, i);
    if (!got)
        return false;
    bool same;
    if (is_text(type)) {
        same = std::memcmp(got, v.text.data(), v.text.size() + 1) == 0;
    } else if (type == DT_BYTESTR) {
        auto *b = static_cast<ByteStream *>(got);
        same = b->length == v.bytes.length && (!b->length || std::memcmp(b->stream, v.bytes.stream, b->length) == 0);
        std::free(b);
    } else if (type == DT_BLOB) {
        auto *b = static_cast<BlobRecord *>(got);
        const std::string header = v.blob.header;  // packed as the text's length + 1
        same = b->headerLength == static_cast<int32_t>(header.size() + 1) &&
               std::strcmp(b->header, header.c_str()) == 0 && b->valueLength == v.blob.valueLength &&
               (!b->valueLength || std::memcmp(b->values, v.blob.values, b->valueLength) == 0);
        std::free(b);
    } else {
        same = std::memcmp(got, v.fixed, static_cast<size_t>(fixed_size(type))) == 0;
    }
    return same;
}

void check_buffer_sequence(DataType type, const std::string &raw, int32_t index, int32_t perLine,
                           const std::string &extra)
{
    const size_t size = raw.size();
    auto *buffer = static_cast<unsigned char *>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(buffer, raw.data(), size);
    const std::string detail = "type " + std::to_string(type) + ", " + std::to_string(size) + " bytes";

    Sequence *s = SEQ_Create(type, 0, nullptr, nullptr, perLine);
    FUZZ_CHECK(s != nullptr, detail);
    const int32_t one = fixed_size(type);
    if (!is_text(type) && !is_flat(type) && one == 0) {
        FUZZ_CHECK(SEQ_SetValuePtr(s, static_cast<int32_t>(size), buffer) == 0, detail);  // no element size
        std::free(buffer);
        SEQ_Delete(s);
        return;
    }
    FUZZ_CHECK(SEQ_SetValuePtr(s, static_cast<int32_t>(size), buffer) == 1, detail);  // the Sequence owns it now

    std::vector<Element> elements;
    if (is_text(type) || is_flat(type)) {
        elements = walk(type, buffer, size);
    } else {
        for (size_t at = 0; at + static_cast<size_t>(one) <= size; at += static_cast<size_t>(one))
            elements.push_back({at, static_cast<size_t>(one)});
    }
    const int32_t count = SEQ_GetCount(s);
    FUZZ_CHECK(count == static_cast<int32_t>(elements.size()), detail + ": count " + std::to_string(count));
    for (int32_t i = 0; i < count; ++i)
        check_element(s, type, i, buffer, elements[static_cast<size_t>(i)], detail);
    FUZZ_CHECK(SEQ_GetElement(s, count) == nullptr && SEQ_GetElement(s, -1) == nullptr, detail);

    std::vector<std::string> texts;
    if (type == DT_STRING || type == DT_DATE)
        for (const Element &e : elements)
            texts.emplace_back(reinterpret_cast<const char *>(buffer + e.offset));
    check_texts(s, type, texts, detail);
    if (type == DT_LONG)
        check_long_text(s, buffer, count, perLine > 0 ? perLine : 1, detail);
    SEQ_StrPrint(s);
    SEQ_MoveToBottom(s);
    SEQ_MoveRelative(s, index);
    SEQ_Print(s);

    if (count > 0) {
        int32_t rangeSize = -1;
        const int32_t first = index >= 0 && index < count ? index : 0;
        void *range = SEQ_GetValueRange(s, first, -1, &rangeSize);
        const Element &e = elements[static_cast<size_t>(first)];
        FUZZ_CHECK(range == buffer + e.offset, detail);
        size_t want = 0;
        for (size_t i = static_cast<size_t>(first); i < elements.size(); ++i)
            want += elements[i].length;
        FUZZ_CHECK(rangeSize == static_cast<int32_t>(want), detail);

        // The copy holds the whole elements; a tail behind them (which a
        // packed Sequence's byte size counts) is not copied.
        size_t wholeSize = 0;
        for (const Element &w : elements)
            wholeSize += w.length;
        const bool tail = !(is_text(type) || is_flat(type)) ? false : wholeSize != size;
        Sequence *copy = SEQ_Copy(s);
        FUZZ_CHECK(copy && SEQ_GetCount(copy) == count && (tail || SEQ_Compare(s, copy) == 0), detail);
        for (int32_t i = 0; i < count; ++i)
            check_element(copy, type, i, buffer, elements[static_cast<size_t>(i)], detail + " (copy)");
        SEQ_Delete(copy);

        // The first elements written over elements from a place on (or
        // appended at the end) by SEQ_SetElementStruct; byte strings and
        // blobs only in place.
        {
            const int32_t k = count < 3 ? count : 3;
            const int32_t at = (index & 0x7F) % (count + 1);
            Sequence *target = SEQ_Copy(s);
            auto *values = static_cast<unsigned char *>(std::malloc(size));
            std::memcpy(values, buffer, size);
            const ValueStruct given{type, k, values};
            const bool fits = !is_flat(type) || at + k <= count;
            FUZZ_CHECK(SEQ_SetElementStruct(target, at, &given) == (fits ? 1 : 0),
                       detail + " at " + std::to_string(at));
            if (fits) {
                const int32_t grown = at + k > count ? at + k : count;
                FUZZ_CHECK(SEQ_GetCount(target) == grown, detail);
                for (int32_t i = 0; i < grown; ++i) {
                    const int32_t from = i >= at && i < at + k ? i - at : i;
                    check_element(target, type, i, buffer, elements[static_cast<size_t>(from)],
                                  detail + " after setting " + std::to_string(k) + " at " + std::to_string(at));
                }
            }
            std::free(values);
            SEQ_Delete(target);
        }

        // Finding the value of an element gives the first equal one.
        int32_t found = -1;
        void *element = SEQ_GetElement(s, first);
        const bool gotIt = SEQ_FindElement(s, 0, element, &found) == 1;
        // A blob without a header never matches.
        const bool findable = type != DT_BLOB || static_cast<BlobRecord *>(element)->header != nullptr;
        FUZZ_CHECK(gotIt == findable && found >= 0 && (findable ? found <= first : found == count), detail);
        if (is_flat(type))
            std::free(element);

        // One element replaced; the others stay.
        const NewValue v = new_value(type, extra);
        FUZZ_CHECK(SEQ_SetElement(s, first, v.pointer(type)) == 1, detail);
        FUZZ_CHECK(element_is(s, type, first, v), detail + " set element " + std::to_string(first));
        FUZZ_CHECK(SEQ_GetValue(s) != nullptr, detail);  // packs a pending list
        FUZZ_CHECK(SEQ_GetCount(s) == count && element_is(s, type, first, v), detail);
        for (int32_t i = 0; i < count; ++i) {
            if (i == first)
                continue;
            void *got = SEQ_GetElement(s, i);
            FUZZ_CHECK(got != nullptr, detail + " element " + std::to_string(i) + " after the set");
            if (is_flat(type))
                std::free(got);
        }
        SEQ_StrPrint(s);
        Sequence *again = SEQ_Copy(s);
        FUZZ_CHECK(again && SEQ_Compare(s, again) == 0, detail);
        SEQ_Delete(again);
        FUZZ_CHECK(SEQ_UpdateCount(s, count - 1) == 1 || is_text(type), detail);
    }
    SEQ_Delete(s);
}

// A string list set on a Sequence: element by element the list's texts;
// with a count beyond the list's, the elements beyond are absent.
void check_string_list(const std::string &raw, int32_t beyond, const std::string &extra)
{
    StringList *list = StringSequence2StringList(raw.data(), static_cast<int32_t>(raw.size()));
    if (!list)
        return;
    const int32_t n = list->count;
    const std::string detail =
        "string list of " + std::to_string(n) + " texts, Sequence count " + std::to_string(n + beyond);

    Sequence *s = SEQ_Create(DT_DATE, n + beyond, nullptr, nullptr, 0);
    FUZZ_CHECK(SEQ_SetStringList(s, list) == 1 && SEQ_GetDataType(s) == DT_DATE, detail);
    for (int32_t i = 0; i < n; ++i) {
        const char *got = static_cast<const char *>(SEQ_GetElement(s, i));
        FUZZ_CHECK(got && std::strcmp(got, list->stream[i]) == 0, detail + " element " + std::to_string(i));
    }
    for (int32_t i = n; i < n + beyond; ++i)
        FUZZ_CHECK(SEQ_GetElement(s, i) == nullptr, detail);
    if (beyond == 0) {
        Sequence *copy = SEQ_Copy(s);
        FUZZ_CHECK(copy && SEQ_Compare(s, copy) == 0, detail);
        for (int32_t i = 0; i < n; ++i)
            FUZZ_CHECK(std::strcmp(static_cast<const char *>(SEQ_GetElement(copy, i)), list->stream[i]) == 0, detail);
        SEQ_Delete(copy);
    }
    SEQ_StrPrint(s);
    SEQ_MoveToBottom(s);
    int32_t rangeSize = 0;
    SEQ_GetValueRange(s, 0, -1, &rangeSize);
    int32_t found = -1;
    SEQ_FindElement(s, 0, extra.c_str(), &found);
    FUZZ_CHECK(SEQ_SetElement(s, n + beyond - 1, extra.c_str()) == 1, detail);
    FUZZ_CHECK(std::strcmp(static_cast<const char *>(SEQ_GetElement(s, n + beyond - 1)), extra.c_str()) == 0, detail);
    for (int32_t i = 0; i < n + beyond - 1; ++i) {
        const char *got = static_cast<const char *>(SEQ_GetElement(s, i));
        const bool want = i < n;
        FUZZ_CHECK((got != nullptr) == want, detail + " element " + std::to_string(i) + " after the set");
        if (got)
            FUZZ_CHECK(std::strcmp(got, list->stream[i]) == 0, detail);
    }
    SEQ_GetValue(s);
    SEQ_StrPrint(s);
    SEQ_Print(s);
    SEQ_Delete(s);
    StringListDelete(list);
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
    const DataType type = kTypes[input.option() % (sizeof kTypes / sizeof kTypes[0])];
    const int32_t index = static_cast<int8_t>(input.option());
    const int32_t perLine = input.option() % 8;
    const int32_t beyond = input.option() % 4;
    const std::string extra = input.text();
    const std::string raw = input.rest();

    check_buffer_sequence(type, raw, index, perLine, extra);
    check_string_list(raw, beyond, extra);
    return 0;
}
