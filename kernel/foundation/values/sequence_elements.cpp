// Sequence elements: reading and writing single elements and runs of them,
// searching, walking, sorting and comparing whole Sequences.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/values/format_check.h"
#include "objects/object_check.h"
#include "foundation/values/packed_entries.h"
#include "objects/report.h"
#include "foundation/values/sequence_record.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_sequence.h"
#include "ivrel_string.h"

using ivrel::packed::put_bytes;
using ivrel::seq::Entry;
using ivrel::seq::is_flat_type;
using ivrel::seq::is_text_type;
using ivrel::seq::kMissing;
using ivrel::seq::pack_pending;
using ivrel::seq::texts_per_element;

namespace {

unsigned char *bytes_of(Sequence *s) { return static_cast<unsigned char *>(s->values); }

// Element i of a fixed-size type.
unsigned char *fixed_element(Sequence *s, int32_t index, int32_t size)
{
    // Both factors are widened before the multiplication, because the product can pass the 32-bit
    // range: index 600000000 with 8-byte elements gives offset 4800000000.
    return bytes_of(s) + static_cast<size_t>(index) * static_cast<size_t>(size);
}

// The element pointer of element index (checked by the caller), or nullptr
// when the element is absent.  Byte strings and blobs get a new record.
// failed: the record could not be made, or the buffer ends before the element.
void *element_pointer(Sequence *s, int32_t index, bool &failed)
{
    failed = false;
    const DataType type = s->dataType;
    const int32_t texts = texts_per_element(type);
    // One-text types are read straight from a pending string list, so a single read does not force
    // packing. An index past the end of the list, or a null entry in it, counts as absent, not as
    // a failure.
    if (texts == 1 && s->stringList)
        return index < s->stringList->count ? s->stringList->stream[index] : nullptr;
    if (texts > 1 && !pack_pending(s)) {
        // Three texts make one element only in the packed form.
        failed = true;
        return nullptr;
    }
    if (!texts && !is_flat_type(type))
        return fixed_element(s, index, ivrel::seq::element_size(type));
    Entry entry;
    if (!ivrel::seq::locate(s, index, entry))
        return nullptr;
    // The text pointer leads into the packed buffer and belongs to the Sequence, unlike the
    // records made below, which the receiver must free.
    if (texts)
        return const_cast<unsigned char *>(entry.start);
    void *record = nullptr;
    if (type == DT_BYTESTR) {
        auto *bytes = static_cast<ByteStream *>(std::malloc(sizeof(ByteStream)));
        // The view copies no payload: the new record is a separate allocation, but its pointers
        // lead into the Sequence's buffer and stop being valid once that buffer is replaced.
        if (bytes)
            *bytes = ivrel::seq::byte_view(entry);
        record = bytes;
    } else {
        auto *blob = static_cast<BlobRecord *>(std::malloc(sizeof(BlobRecord)));
        if (blob)
            *blob = ivrel::seq::blob_view(entry);
        record = blob;
    }
    if (!record) {
        IVREL_REPORT(AO_NO_MEMORY, nullptr);
        failed = true;
    }
    return record;
}

// The checks of the element readers: values present, index inside.
bool readable(Sequence *s, int32_t index, int32_t line)
{
    if (!ivrel::seq::has_values(s)) {
        ivrel::report(AO_NO_VALUE, __FILE__, line);
        return false;
    }
    if (index < 0 || index >= s->count) {
        ivrel::seq::report_index(index, s->count, __FILE__, line);
        return false;
    }
    return true;
}

// Copies of the texts of an element given by value pointer (one text, or
// three packed ones); absent without a value.  False after AO_NO_MEMORY.
bool copy_texts(const char *value, int32_t texts, char *(&copies)[3])
{
    // All three-text or one-text slots in use are cleared first, so a null value leaves null
    // copies, which the setter then stores as an absent element.
    for (int32_t j = 0; j < texts; ++j)
        copies[j] = nullptr;
    if (!value)
        return true;
    for (int32_t j = 0; j < texts; ++j) {
        copies[j] = strclone(value);
        if (!copies[j]) {
            // Copies made before the failing one are released here, so after false the caller owns
            // nothing and must not free the array again.
            for (int32_t k = 0; k < j; ++k)
                std::free(copies[k]);
            return false;
        }
        // Packed texts lie end to end, each with its terminator. For "a", "bc", "d" the copies
        // start at offsets 0, 2 and 5.
        value += std::strlen(value) + 1;
    }
    return true;
}

// What one byte string or blob given by value pointer packs: no bytes for a
// missing record, a missing text or bytes, or a length below 1.
size_t packed_length(const ByteStream *bytes)
{
    return bytes && bytes->length > 0 && bytes->stream ? static_cast<size_t>(bytes->length) : 0;
}

// The terminator is counted, which keeps an empty header apart from a missing one: "ab" gives 3,
// "" gives 1 and a null header gives 0.
size_t packed_header_length(const BlobRecord *blob) { return blob && blob->header ? std::strlen(blob->header) + 1 : 0; }

size_t packed_value_length(const BlobRecord *blob)
{
    return blob && blob->valueLength > 0 && blob->values ? static_cast<size_t>(blob->valueLength) : 0;
}

// Must agree with write_flat_entry() to the byte, since splice() allocates by this size. Both take
// their lengths from the same packed_ helpers, so a change to what counts as empty belongs in
// those helpers.
size_t flat_entry_size(DataType type, const void *value)
{
    if (type == DT_BYTESTR)
        return ivrel::packed::byte_entry_size(packed_length(static_cast<const ByteStream *>(value)));
    const auto *blob = static_cast<const BlobRecord *>(value);
    return ivrel::packed::blob_entry_size(packed_header_length(blob), packed_value_length(blob));
}

// The caller has made room for flat_entry_size() bytes.
void write_flat_entry(DataType type, const void *value, unsigned char *&out)
{
    if (type == DT_BYTESTR) {
        const auto *bytes = static_cast<const ByteStream *>(value);
        const size_t length = packed_length(bytes);
        // A zero length goes with a null source, so a record whose length and pointer disagree is
        // packed as an empty entry. The put call moves out past the entry, which splice() relies
        // on.
        ivrel::packed::put_byte_entry(out, length ? bytes->stream : nullptr, static_cast<uint32_t>(length));
        return;
    }
    const auto *blob = static_cast<const BlobRecord *>(value);
    const size_t header = packed_header_length(blob);
    const size_t length = packed_value_length(blob);
    ivrel::packed::put_blob_entry(out, header ? blob->header : nullptr, static_cast<uint32_t>(header),
                                  length ? blob->values : nullptr, static_cast<uint32_t>(length));
}

// Replaces the bytes [from, to) of the flat buffer by the given bytes (written
// by fill into a gap of size bytes).  The new buffer is complete before the
// old one goes, so the replacement may come from the old buffer.
template <typename Fill>
bool splice(Sequence *s, size_t from, size_t to, size_t size, Fill fill)
{
    const size_t old = static_cast<size_t>(s->byteSize);
    // Replacing bytes [20, 32) of a 100-byte buffer by 20 bytes gives 100 - 12 + 20 = 108. The
    // total is checked against INT32_MAX because byteSize is kept as an int32_t.
    const size_t total = old - (to - from) + size;
    if (total > INT32_MAX) {
        IVREL_REPORT(AO_OUT_OF_RANGE, "Sequence");
        return false;
    }
    // At least one byte is requested, since malloc(0) may return null and would then look like a
    // lack of memory.
    auto *buffer = static_cast<unsigned char *>(std::malloc(total ? total : 1));
    if (!buffer) {
        IVREL_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    unsigned char *out = buffer;
    put_bytes(out, bytes_of(s), from);
    // fill must advance out by exactly size bytes: the tail is written wherever out stands
    // afterwards, and the buffer has room for no more than total.
    fill(out);
    put_bytes(out, bytes_of(s) + to, old - to);
    // The Sequence takes over the buffer here. Until this line it is unchanged, so both failure
    // returns above leave the old values in place.
    ivrel::seq::set_values(s, buffer, static_cast<int32_t>(total));
    return true;
}

// Offsets of the elements first and end (end may be the end of the buffer).
bool flat_range(Sequence *s, int32_t first, int32_t end, size_t &from, size_t &to)
{
    Entry entry;
    if (!ivrel::seq::locate(s, first, entry))
        return false;
    from = static_cast<size_t>(entry.start - bytes_of(s));
    ivrel::seq::Walk walk(s->dataType, s->values, static_cast<size_t>(s->byteSize));
    // The walk starts at the first element instead of the front of the buffer, then steps over end
    // - first entries. Its offset afterwards is where the last of them ends; with first equal to
    // end, from and to are the same.
    walk.skip_to(from);
    for (int32_t i = first; i < end; ++i)
        if (!walk.next(entry))
            return false;
    to = walk.offset();
    return true;
}

bool set_flat_element(Sequence *s, int32_t index, const void *value)
{
    size_t from = 0;
    size_t to = 0;
    // A range of one element gives the byte span of the old entry. Entries vary in length, so the
    // new one cannot simply be written over it; a null value is stored as an entry with zero
    // lengths.
    if (!flat_range(s, index, index + 1, from, to))
        return false;
    const DataType type = s->dataType;
    return splice(s, from, to, flat_entry_size(type, value),
                  [&](unsigned char *&out) { write_flat_entry(type, value, out); });
}

bool set_text_element(Sequence *s, int32_t index, const char *value)
{
    const int32_t texts = texts_per_element(s->dataType);
    // Copied first: the value may be a text of the Sequence itself.
    char *copies[3];
    if (!copy_texts(value, texts, copies))
        return false;
    // Elements are exchanged in the string list form, where each text is its own allocation and a
    // longer text moves no neighbour. The copies are still owned here, so they are released if the
    // conversion fails.
    if (!ivrel::seq::to_string_list(s)) {
        for (int32_t j = 0; j < texts; ++j)
            std::free(copies[j]);
        return false;
    }
    // The list holds texts, not elements: with three texts per element, element 2 occupies entries
    // 6, 7 and 8.
    char **entries = s->stringList->stream + static_cast<size_t>(index) * static_cast<size_t>(texts);
    for (int32_t j = 0; j < texts; ++j) {
        // The old text goes and the list takes over the copy, so pointers to this text handed out
        // earlier by SEQ_GetElement() become invalid.
        std::free(entries[j]);
        entries[j] = copies[j];
    }
    return true;
}

// The first use of an element setter gives a Sequence without values empty
// values of its count.  False after AO_NO_MEMORY.
bool make_empty_values(Sequence *s)
{
    const DataType type = s->dataType;
    // True here does not promise values: a count below 1, or a type without an element size,
    // leaves the Sequence as it was. SEQ_SetElement() therefore tests has_values() a second time.
    if (s->count < 1)
        return true;
    if (is_text_type(type))
        return ivrel::seq::to_string_list(s);
    size_t each = 0;
    int32_t keptSize = 0;
    if (type == DT_BYTESTR || type == DT_BLOB) {
        // An empty entry is just its length fields, one for a byte string and two for a blob, so
        // zeroed memory already forms a valid run of empty entries.
        each = type == DT_BYTESTR ? sizeof(uint32_t) : 2 * sizeof(uint32_t);
        // Computed in 64 bits before the cast below. With 8 bytes per blob, 268435455 elements
        // need 2147483640 bytes and fit, while one more needs 2147483648 and is refused.
        if (static_cast<int64_t>(each) * s->count > INT32_MAX) {
            IVREL_REPORT(AO_OUT_OF_RANGE, "Sequence");
            return false;
        }
        keptSize = static_cast<int32_t>(each) * s->count;
    } else {
        const int32_t size = ivrel::seq::element_size(type);
        if (size < 1)
            return true;
        each = static_cast<size_t>(size);
    }
    void *values = std::calloc(static_cast<size_t>(s->count), each);
    if (!values) {
        IVREL_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    // keptSize remains 0 for fixed-size types, whose extent follows from count and element size;
    // the packed types need the byte size to bound their walks.
    ivrel::seq::set_values(s, values, keptSize);
    return true;
}

bool same_bytes(const unsigned char *a, const unsigned char *b, int32_t length)
{
    // An absent side matches only an equally absent one.
    if (!a || !b)
        return a == b;
    return length <= 0 || std::memcmp(a, b, static_cast<size_t>(length)) == 0;
}

// The value has the form the setters take: a ByteStream, a BlobRecord or packed texts. Lengths are
// compared before bytes, so memcmp() does not run past the shorter side. A blob matches only if
// both sides have a header, and the caller's headerLength must agree with the one blob_view()
// gives.
bool element_equals(DataType type, const Entry &entry, const void *value)
{
    if (type == DT_BYTESTR) {
        const ByteStream element = ivrel::seq::byte_view(entry);
        const auto *wanted = static_cast<const ByteStream *>(value);
        return element.length == wanted->length && same_bytes(element.stream, wanted->stream, element.length);
    }
    if (type == DT_BLOB) {
        const BlobRecord element = ivrel::seq::blob_view(entry);
        const auto *wanted = static_cast<const BlobRecord *>(value);
        return element.headerLength == wanted->headerLength && element.header && wanted->header &&
               std::strcmp(element.header, wanted->header) == 0 && element.valueLength == wanted->valueLength &&
               same_bytes(element.values, wanted->values, element.valueLength);
    }
    // Texts: all of the element's texts equal, byte for byte.
    const char *text = static_cast<const char *>(value);
    const char *own = reinterpret_cast<const char *>(entry.start);
    for (int32_t j = texts_per_element(type); j > 0; --j) {
        if (std::strcmp(own, text) != 0)
            return false;
        // Both sides step over their own text and its terminator. For a three-text type the value
        // must therefore hold three packed texts, or the comparison would read beyond it.
        own += std::strlen(own) + 1;
        text += std::strlen(text) + 1;
    }
    return true;
}

int32_t sign_of_bytes(const void *a, const void *b, size_t size)
{
    // A zero size skips memcmp() and counts as equal. The result is reduced to -1, 0 or 1, because
    // memcmp() promises no more than the sign.
    const int difference = size ? std::memcmp(a, b, size) : 0;
    return difference < 0 ? -1 : difference > 0 ? 1 : 0;
}

// ---- sorting ----------------------------------------------------------------
//
// The comparison comes from the caller and need not be a consistent order (a
// comparison of floating-point numbers that ignores NaN is not): every loop
// below is bounded by the array, whatever the comparison answers.

class Elements {
public:
    Elements(unsigned char *base, size_t width) : base_(base), width_(width) {}
    unsigned char *at(size_t i) const { return base_ + i * width_; }
    void copy(size_t to, const unsigned char *from) const { std::memcpy(at(to), from, width_); }
    size_t width() const { return width_; }

private:
    unsigned char *base_;
    size_t width_;
};

// Sets the size of the stack buffers that hold one element during a move. sort_elements() turns
// away wider elements, and the helpers below depend on that without checking again.
constexpr size_t kWidest = 32;  // widest element of a fixed-size type, with room
constexpr size_t kRun = 16;     // runs sorted by insertion before merging

void insertion_sort(const Elements &a, size_t from, size_t to, SeqCompareFunc compare)
{
    unsigned char held[kWidest];
    for (size_t i = from + 1; i < to; ++i) {
        // The element is held aside because the shifts below overwrite its slot. Sorting 3, 5, 4
        // holds the 4, moves the 5 one place up and puts the 4 in the gap.
        std::memcpy(held, a.at(i), a.width());
        size_t j = i;
        // The strict test stops at an equal element, so equal elements keep their order. The bound
        // j > from is tested first, which ends the shifting even if compare answers greater every
        // time.
        while (j > from && compare(a.at(j - 1), held) > 0) {
            a.copy(j, a.at(j - 1));
            --j;
        }
        a.copy(j, held);
    }
}

void merge_runs(const Elements &from, const Elements &to, size_t lo, size_t mid, size_t hi, SeqCompareFunc compare)
{
    size_t i = lo;
    size_t j = mid;
    for (size_t k = lo; k < hi; ++k) {
        // A tie takes the element of the left run, which keeps the merge stable. When one run is
        // used up the other supplies the rest; since k stays below hi, the run chosen by the else
        // branch still has an element.
        if (i < mid && (j >= hi || compare(from.at(j), from.at(i)) >= 0))
            to.copy(k, from.at(i++));
        else
            to.copy(k, from.at(j++));
    }
}

void merge_sort(unsigned char *base, unsigned char *spare, size_t count, size_t width, SeqCompareFunc compare)
{
    Elements a(base, width);
    Elements b(spare, width);
    for (size_t lo = 0; lo < count; lo += kRun)
        insertion_sort(a, lo, lo + kRun < count ? lo + kRun : count, compare);
    bool inSpare = false;
    // Each pass doubles the run length and writes into the other buffer. With 40 elements the runs
    // of 16, 16 and 8 become 32 and 8, then 40: two passes, so the result is back in base. With 20
    // elements one pass leaves it in the spare buffer.
    for (size_t run = kRun; run < count; run *= 2) {
        const Elements &from = inSpare ? b : a;
        const Elements &to = inSpare ? a : b;
        for (size_t lo = 0; lo < count; lo += 2 * run) {
            // Clamping to count lets a last run without a partner go through the same merge: mid
            // equals hi, and the run is copied unchanged. It must be copied, or the target buffer
            // would miss those elements in the next pass.
            const size_t mid = lo + run < count ? lo + run : count;
            const size_t hi = lo + 2 * run < count ? lo + 2 * run : count;
            merge_runs(from, to, lo, mid, hi, compare);
        }
        inSpare = !inSpare;
    }
    if (inSpare)
        std::memcpy(base, spare, count * width);
}

void swap_elements(const Elements &a, size_t i, size_t j)
{
    unsigned char held[kWidest];
    std::memcpy(held, a.at(i), a.width());
    a.copy(i, a.at(j));
    a.copy(j, held);
}

// Restores the heap below root, assuming both subtrees are heaps already. The children of r are 2r
// + 1 and 2r + 2, so root grows with each turn and the loop ends even under an inconsistent
// comparison.
void sift_down(const Elements &a, size_t root, size_t count, SeqCompareFunc compare)
{
    for (;;) {
        size_t largest = root;
        const size_t left = 2 * root + 1;
        const size_t right = left + 1;
        if (left < count && compare(a.at(left), a.at(largest)) > 0)
            largest = left;
        if (right < count && compare(a.at(right), a.at(largest)) > 0)
            largest = right;
        if (largest == root)
            return;
        swap_elements(a, root, largest);
        root = largest;
    }
}

void heap_sort(unsigned char *base, size_t count, size_t width, SeqCompareFunc compare)
{
    Elements a(base, width);
    // Starts at the last element that has a child and works back to the root, as sift_down() needs
    // finished subtrees. With 5 elements the roots are 1 and then 0.
    for (size_t i = count / 2; i > 0; --i)
        sift_down(a, i - 1, count, compare);
    for (size_t end = count; end > 1; --end) {
        // The largest remaining element moves to the end and leaves the heap, which shrinks by
        // one. Such long swaps do not keep the order of equal elements.
        swap_elements(a, 0, end - 1);
        sift_down(a, 0, end - 1, compare);
    }
}

}  // namespace

// Merge sort is used if a spare buffer of the array's size can be had, heap sort if inPlace is set
// or the allocation fails. Lack of memory is thus no error, but equal elements may then change
// their order. Unsuitable widths return without a report, so callers must check them first.
void ivrel::seq::sort_elements(void *base, size_t count, size_t width, SeqCompareFunc compare, bool inPlace) noexcept
{
    if (count < 2 || width == 0 || width > kWidest)
        return;
    auto *bytes = static_cast<unsigned char *>(base);
    auto *spare = inPlace ? nullptr : static_cast<unsigned char *>(std::malloc(count * width));
    if (spare)
        merge_sort(bytes, spare, count, width, compare);
    else
        heap_sort(bytes, count, width, compare);
    std::free(spare);
}

// ---- single elements ------------------------------------------------------------

extern "C" IVREL_API void *SEQ_GetElement(Sequence *sequence, int32_t index) noexcept
{
    SEQ_CHECK(sequence, nullptr);
    if (!readable(sequence, index, __LINE__))
        return nullptr;
    bool failed = false;
    return element_pointer(sequence, index, failed);
}

extern "C" IVREL_API ValueStruct *SEQ_GetElementStruct(Sequence *sequence, int32_t index) noexcept
{
    SEQ_CHECK(sequence, nullptr);
    if (!readable(sequence, index, __LINE__))
        return nullptr;
    bool failed = false;
    void *element = element_pointer(sequence, index, failed);
    // The flag separates a failure from an absent element; the latter still yields a struct, with
    // a null values pointer.
    if (failed)
        return nullptr;
    auto *value = static_cast<ValueStruct *>(std::malloc(sizeof(ValueStruct)));
    if (!value) {
        IVREL_REPORT(AO_NO_MEMORY, nullptr);
        // Only the flat types made a record of their own. For texts and fixed-size types element
        // points into the Sequence and must not be freed.
        if (is_flat_type(sequence->dataType))
            std::free(element);
        return nullptr;
    }
    *value = ValueStruct{sequence->dataType, 1, element};
    return value;
}

extern "C" IVREL_API ivbool SEQ_SetElement(Sequence *sequence, int32_t index, const void *value) noexcept
{
    SEQ_CHECK(sequence, FALSE);
    if (!ivrel::seq::has_values(sequence) && !make_empty_values(sequence))
        return FALSE;
    if (!ivrel::seq::has_values(sequence)) {
        IVREL_REPORT(AO_NO_VALUE, kMissing);
        return FALSE;
    }
    // The index is checked after empty values have been made, so a call with a bad index can still
    // leave a Sequence that had no values with empty ones.
    if (index < 0 || index >= sequence->count) {
        SEQ_INDEX_REPORT(index, sequence->count);
        return FALSE;
    }
    const DataType type = sequence->dataType;
    if (is_text_type(type) || is_flat_type(type)) {
        const bool done = is_text_type(type) ? set_text_element(sequence, index, static_cast<const char *>(value))
                                             : set_flat_element(sequence, index, value);
        if (!done)
            IVREL_EVENT();
        return done ? TRUE : FALSE;
    }
    const int32_t size = ivrel::seq::element_size(type);
    unsigned char *element = fixed_element(sequence, index, size);
    // memmove() allows the value to be an element of this same buffer, for instance one obtained
    // from SEQ_GetElement(). A null value clears the element to zero bytes.
    if (value)
        std::memmove(element, value, static_cast<size_t>(size));
    else
        std::memset(element, 0, static_cast<size_t>(size));
    sequence->cursor = index;
    return TRUE;
}

namespace {

// Replaces or appends the n texts of the struct's packed values from element
// index on; the list grows to index + n elements when they do not fit.
bool set_text_elements(Sequence *s, int32_t index, int32_t n, const ValueStruct *value)
{
    const int32_t texts = texts_per_element(s->dataType);
    const int32_t end = index + n;
    // Copied first: the struct may hold the Sequence's own buffer.
    StringList *given = StringSequenceCount2StringList(static_cast<const char *>(value->values), texts * n);
    if (!given) {
        IVREL_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    if (!ivrel::seq::to_string_list(s)) {
        StringListDelete(given);
        return false;
    }
    StringList *list = s->stringList;
    // With count 4, index 3 and n 3, end is 6: elements 0 to 2 move to the new list, element 3 is
    // replaced, and 4 and 5 are added. Old elements from index on need no move, since the new run
    // covers them.
    if (end > s->count) {
        StringList *grown = StringListCreate(texts * end);
        if (!grown) {
            StringListDelete(given);
            IVREL_REPORT(AO_NO_MEMORY, nullptr);
            return false;
        }
        for (int32_t i = 0; i < texts * index && i < list->count; ++i) {
            grown->stream[i] = list->stream[i];
            // The new list now owns this text. Clearing the old entry keeps StringListDelete()
            // from freeing it along with the texts that were not moved.
            list->stream[i] = nullptr;
        }
        StringListDelete(list);
        s->stringList = list = grown;
        s->count = end;
    }
    char **entries = list->stream + static_cast<size_t>(texts) * static_cast<size_t>(index);
    for (int32_t i = 0; i < texts * n; ++i) {
        std::free(entries[i]);
        entries[i] = given->stream[i];
        // Cleared for the same reason: the Sequence owns the text now, and given is deleted below.
        given->stream[i] = nullptr;
    }
    StringListDelete(given);
    return true;
}

// Replaces the n entries from element index on by the struct's packed
// entries; they must lie inside the count.
bool set_flat_elements(Sequence *s, int32_t index, int32_t n, const ValueStruct *value)
{
    const DataType type = s->dataType;
    // The struct carries a count but no byte size, so the length of its packed run is worked out
    // from the n entries themselves. The run is then spliced in as it stands, without taking the
    // entries apart.
    const size_t size = static_cast<size_t>(type == DT_BYTESTR ? ByteStreamSeqCountToSize(value->values, n)
                                                               : BlobSeqCountToSize(value->values, n));
    size_t from = 0;
    size_t to = 0;
    if (!flat_range(s, index, index + n, from, to))
        return false;
    return splice(s, from, to, size, [&](unsigned char *&out) { put_bytes(out, value->values, size); });
}

bool set_fixed_elements(Sequence *s, int32_t index, int32_t n, const ValueStruct *value)
{
    const int32_t size = ivrel::seq::element_size(s->dataType);
    if (size < 1)
        return false;
    const size_t width = static_cast<size_t>(size);
    const size_t given = static_cast<size_t>(n) * width;
    const int32_t end = index + n;
    if (end <= s->count) {
        // The struct may point into this buffer, and the two ranges may overlap, which memcpy()
        // would not allow.
        std::memmove(fixed_element(s, index, size), value->values, given);
    } else {
        // The new buffer is filled before the old one goes: the struct may
        // hold the Sequence's own buffer.
        auto *buffer = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(end) * width));
        if (!buffer) {
            IVREL_REPORT(AO_NO_MEMORY, nullptr);
            return false;
        }
        if (index > 0)
            std::memcpy(buffer, s->values, static_cast<size_t>(index) * width);
        std::memcpy(buffer + static_cast<size_t>(index) * width, value->values, given);
        ivrel::seq::set_values(s, buffer, 0);
        // The count is raised after the larger buffer is in place, so a failed allocation leaves
        // both count and values as they were.
        s->count = end;
    }
    s->cursor = index;
    return true;
}

}  // namespace

// Writes a run of elements and can lengthen the Sequence, except for byte strings and blobs.
// Unlike SEQ_SetElement() it does not create empty values first; a Sequence without values is
// refused.
extern "C" IVREL_API ivbool SEQ_SetElementStruct(Sequence *sequence, int32_t index, const ValueStruct *value) noexcept
{
    SEQ_CHECK(sequence, FALSE);
    if (!value || !value->values || !ivrel::seq::has_values(sequence)) {
        IVREL_REPORT(AO_NO_VALUE, kMissing);
        return FALSE;
    }
    const DataType type = sequence->dataType;
    if (value->dataType != type) {
        char expected[16];
        char input[16];
        char parameter[96];
        std::snprintf(parameter, sizeof parameter, "expected: %s, input: %s", ivrel::type_name(type, expected),
                      ivrel::type_name(value->dataType, input));
        IVREL_REPORT(AO_WRONG_DATATYPE, parameter);
        return FALSE;
    }
    const int32_t n = value->count;
    // Added in 64 bits so that a large index plus a large count cannot wrap round and pass the
    // limit. A negative count is taken as 0.
    const int64_t end = static_cast<int64_t>(index) + (n > 0 ? n : 0);
    // The list counts texts in 32 bits, so a three-text type may reach at most 2147483647 / 3 =
    // 715827882 elements.
    const int64_t limit = is_text_type(type) ? INT32_MAX / texts_per_element(type) : INT32_MAX;
    // An index equal to count is allowed and means appending directly behind the last element; a
    // larger one would leave a gap.
    if (index < 0 || index > sequence->count || end > limit) {
        SEQ_INDEX_REPORT(index, sequence->count);
        return FALSE;
    }
    if (n < 1)
        return TRUE;
    if (is_flat_type(type) && end > sequence->count) {
        IVREL_REPORT(AO_NOT_IMPLEMENTED, "Append ByteStream or Blob");
        IVREL_EVENT();
        return FALSE;
    }
    bool done;
    if (is_text_type(type))
        done = set_text_elements(sequence, index, n, value);
    else if (is_flat_type(type))
        done = set_flat_elements(sequence, index, n, value);
    else
        done = set_fixed_elements(sequence, index, n, value);
    if (!done)
        IVREL_EVENT();
    return done ? TRUE : FALSE;
}

// Overwrites one fixed-size element in place. Unlike SEQ_SetElement() it refuses a null value,
// creates no empty values and leaves the cursor alone.
extern "C" IVREL_API ivbool SEQ_ModifyElement(Sequence *sequence, int32_t index, const void *value) noexcept
{
    SEQ_CHECK(sequence, FALSE);
    if (!ivrel::seq::packed_values(sequence, __FILE__, __LINE__))
        return FALSE;
    const DataType type = sequence->dataType;
    if (is_text_type(type) || is_flat_type(type)) {
        IVREL_REPORT(AO_NOT_IMPLEMENTED, "Modify element of string, blob or bytestream sequence");
        return TRUE;
    }
    if (index < 0 || index >= sequence->count) {
        SEQ_INDEX_REPORT(index, sequence->count);
        return FALSE;
    }
    if (!value) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "SEQ_ModifyElement");
        return FALSE;
    }
    const int32_t size = ivrel::seq::element_size(type);
    std::memmove(fixed_element(sequence, index, size), value, static_cast<size_t>(size));
    return TRUE;
}

// ---- search and walk ----------------------------------------------------------

extern "C" IVREL_API ivbool SEQ_FindElement(Sequence *sequence, int32_t start, const void *value,
                                            int32_t *found) noexcept
{
    SEQ_CHECK(sequence, FALSE);
    if (!ivrel::seq::packed_values(sequence, __FILE__, __LINE__))
        return FALSE;
    const int32_t count = sequence->count;
    if (start < 0 || start >= count) {
        SEQ_INDEX_REPORT(start, count);
        return FALSE;
    }
    if (!value) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "SEQ_FindElement");
        return FALSE;
    }
    const DataType type = sequence->dataType;
    int32_t index = start;
    if (is_text_type(type) || is_flat_type(type)) {
        Entry entry;
        if (ivrel::seq::locate(sequence, start, entry)) {
            ivrel::seq::Walk walk(type, sequence->values, static_cast<size_t>(sequence->byteSize));
            // The first entry is already located, so the walk is placed behind it and next() gives
            // element start + 1. From start 2 with a match at 4, the loop compares 2, 3 and 4 and
            // calls next() twice.
            walk.skip_to(static_cast<size_t>(entry.start - bytes_of(sequence)) + entry.length);
            while (!element_equals(type, entry, value)) {
                if (++index >= count || !walk.next(entry)) {
                    index = count;
                    break;
                }
            }
        } else {
            index = count;
        }
    } else {
        const int32_t size = ivrel::seq::element_size(type);
        // Elements are compared as raw bytes, so values that count as equal but differ in their
        // bits, such as 0.0 and -0.0, do not match.
        while (index < count && size > 0 &&
               std::memcmp(fixed_element(sequence, index, size), value, static_cast<size_t>(size)) != 0)
            ++index;
        if (size < 1)
            index = count;
    }
    // found may be null if the caller wants just the yes or no.
    if (found)
        *found = index;
    sequence->cursor = index;
    return index < count ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool SEQ_Loop(Sequence *sequence, SeqLoopFunc routine, void *argument, int32_t first,
                                     int32_t end) noexcept
{
    SEQ_CHECK(sequence, FALSE);
    if (!ivrel::seq::packed_values(sequence, __FILE__, __LINE__))
        return FALSE;
    const int32_t count = sequence->count;
    // An end of 0 stands for the whole rest, and a larger end is cut to count: with 10 elements,
    // first 4 and end 0 visit elements 4 to 9. A first at or beyond end is no error and calls
    // nothing.
    if (end == 0 || end > count)
        end = count;
    if (first < 0 || end < 0) {
        SEQ_INDEX_REPORT(first, count);
        return FALSE;
    }
    if (!routine) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "SEQ_Loop");
        return FALSE;
    }
    if (first >= end)
        return TRUE;
    const DataType type = sequence->dataType;
    if (!is_text_type(type) && !is_flat_type(type)) {
        const int32_t size = ivrel::seq::element_size(type);
        // The routine gets the element itself, not a copy, so it can change it in place. It must
        // not replace the Sequence's values, as the loops here go on with the size or buffer they
        // started from.
        for (int32_t i = first; i < end && size > 0; ++i)
            routine(fixed_element(sequence, i, size), argument);
        return TRUE;
    }
    // Texts give their text; byte strings and blobs a record that points into
    // the buffer, valid during the call.
    Entry entry;
    if (!ivrel::seq::locate(sequence, first, entry))
        return TRUE;
    ivrel::seq::Walk walk(type, sequence->values, static_cast<size_t>(sequence->byteSize));
    // Placed at the start of the entry, not behind it as in SEQ_FindElement(), because the first
    // next() below has to return element first.
    walk.skip_to(static_cast<size_t>(entry.start - bytes_of(sequence)));
    for (int32_t i = first; i < end && walk.next(entry); ++i) {
        if (type == DT_BYTESTR) {
            ByteStream record = ivrel::seq::byte_view(entry);
            routine(&record, argument);
        } else if (type == DT_BLOB) {
            BlobRecord record = ivrel::seq::blob_view(entry);
            routine(&record, argument);
        } else {
            routine(const_cast<unsigned char *>(entry.start), argument);
        }
    }
    return TRUE;
}

extern "C" IVREL_API ivbool SEQ_Sort(Sequence *sequence, SeqCompareFunc compare) noexcept
{
    SEQ_CHECK(sequence, FALSE);
    if (!ivrel::seq::packed_values(sequence, __FILE__, __LINE__))
        return FALSE;
    const DataType type = sequence->dataType;
    if (is_text_type(type) || is_flat_type(type)) {
        char name[16];
        char parameter[64];
        std::snprintf(parameter, sizeof parameter, "Sort for datatype: %s", ivrel::type_name(type, name));
        IVREL_REPORT(AO_NOT_IMPLEMENTED, parameter);
        return FALSE;
    }
    const int32_t size = ivrel::seq::element_size(type);
    // Checked here because sort_elements() would return silently for such a width and the caller
    // would take the unsorted values for sorted ones.
    if (size < 1 || static_cast<size_t>(size) > kWidest) {
        char parameter[16];
        std::snprintf(parameter, sizeof parameter, "%d", type);
        IVREL_REPORT(AO_NO_VALUE_SIZE, parameter);
        return FALSE;
    }
    if (!compare) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "SEQ_Sort");
        return FALSE;
    }
    const size_t count = sequence->count > 0 ? static_cast<size_t>(sequence->count) : 0;
    ivrel::seq::sort_elements(sequence->values, count, static_cast<size_t>(size), compare, false);
    // The order has changed, so an earlier cursor position would no longer refer to the same
    // element.
    sequence->cursor = 0;
    return TRUE;
}

// Compares data type, then count, then content, and the first difference decides. Zero stands for
// equal; a nonzero result says which side comes first by these rules, not by how much.
extern "C" IVREL_API int32_t SEQ_Compare(Sequence *first, Sequence *second) noexcept
{
    IVREL_CHECK_OBJ_FMT(first, OBJ_SEQUENCE, kMissing, "Expected: SEQ, input: %d", -999);
    IVREL_CHECK_OBJ_FMT(second, OBJ_SEQUENCE, kMissing, "Expected: SEQ, input: %d", -999);
    if (first == second)
        return 0;
    if (first->dataType != second->dataType)
        return first->dataType - second->dataType;
    if (first->count != second->count)
        return first->count - second->count;
    // Texts pending in a string list are compared in their packed form.
    if (!pack_pending(first) || !pack_pending(second))
        return -999;
    if (!first->values || !second->values)
        return 0;
    const DataType type = first->dataType;
    if (type == DT_STRING || type == DT_DATE) {
        if (first->byteSize != second->byteSize)
            return first->byteSize - second->byteSize;
        // The sizes are equal at this point, so one length serves both buffers.
        return sign_of_bytes(first->values, second->values, static_cast<size_t>(first->byteSize));
    }
    if (ivrel::seq::has_plain_layout(type)) {
        const size_t count = first->count > 0 ? static_cast<size_t>(first->count) : 0;
        // The sign follows the bytes in memory, not the numbers: on a little-endian machine the
        // 4-byte integer 256 starts with byte 0 and sorts before 1.
        return sign_of_bytes(first->values, second->values,
                             count * static_cast<size_t>(ivrel::seq::element_size(type)));
    }
    char name[16];
    char parameter[64];
    std::snprintf(parameter, sizeof parameter, "Datatype %s", ivrel::type_name(type, name));
    IVREL_REPORT(AO_NOT_IMPLEMENTED, parameter);
    return 0;
}
